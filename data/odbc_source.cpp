// The ODBC data source: opening through the driver manager's list of data
// source names or a connection string, one SELECT or UPDATE / INSERT per
// field operation with the key and the value bound as parameters, the
// statement text and value buffers, and the cleaning of diagnostics.
#include "data/odbc_source.h"

#include <sql.h>
#include <sqlext.h>

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstring>

#include "support/code_points.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "wide parameters are bound as UTF-16 units");

namespace {

constexpr int32_t kLatinNameBytes = 256;        // name, user or password, NUL included
constexpr int32_t kConnectionStringUnits = 244;  // name + user + password
constexpr int32_t kConnectionStringBytes = 1024;
constexpr int32_t kCompletedStringBytes = 1024;
constexpr int32_t kDiagnosticBytes = 256;
constexpr int32_t kNumberKeyBytes = 256;

const char kNoTableText[] = "Field has no associated table in DD";
const char kStatementMemoryText[] = "Not enough memory for SQL statement";
const char kValueMemoryText[] = "Not enough memory for returned SQL value";
const char kConversionText[] = "Conversion of SQL value failed";
const char kCustomInsertText[] = "Can't create records using a custom WHERE clause";
const char kPrepareText[] = "Unable to prepare SQL data";
const char kNoRecordCreatedText[] = "No record was created";
const char kNoRowsText[] = "No rows found to update";
const char kSeveralRowsText[] = "More than one row matches the key; nothing was updated";
const char kOneStatementText[] = "A custom WHERE clause can't contain ';'";

bool Succeeded(SQLRETURN result) {
  return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

void SetErrorText(char* out, const char* text) {
  size_t n = strnlen(text, kOdbcErrorTextSize - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Secrets are wiped where the compiler cannot prove the bytes dead.
void WipeBytes(void* bytes, size_t count) {
  volatile uint8_t* p = (volatile uint8_t*)bytes;
  while (count--) *p++ = 0;
}

// ---- the two byte buffers ------------------------------------------------------

bool NewSqlBuffer(SqlBuffer* buffer) {
  buffer->bytes = HostNewHandle(kSqlBufferInitialBytes);
  buffer->capacity = buffer->bytes ? kSqlBufferInitialBytes : 0;
  buffer->used = 0;
  if (buffer->bytes) *(uint8_t*)HostGetHandlePointer(buffer->bytes) = 0;
  return buffer->bytes != 0;
}

void DisposeSqlBuffer(SqlBuffer* buffer) {
  if (buffer->bytes) HostDisposeHandle(buffer->bytes);
  buffer->bytes = 0;
  buffer->capacity = buffer->used = 0;
}

uint8_t* BufferBytes(const SqlBuffer* buffer) {
  return (uint8_t*)HostGetHandlePointer(buffer->bytes);
}

// Doubles the capacity until needed bytes fit.
bool ReserveSqlBuffer(SqlBuffer* buffer, int64_t needed) {
  if (needed <= buffer->capacity) return true;
  if (!buffer->bytes || needed > INT32_MAX) return false;
  int64_t capacity = buffer->capacity > 0 ? buffer->capacity : kSqlBufferInitialBytes;
  while (capacity < needed) capacity *= 2;
  if (capacity > INT32_MAX) capacity = INT32_MAX;
  HostSetHandleSize(buffer->bytes, (int32_t)capacity);
  if (HostGetMemoryError() != kNoErr) return false;
  buffer->capacity = (int32_t)capacity;
  return true;
}

// ---- statement text -------------------------------------------------------------

// Appends count characters, byteOf(i) giving each one's Windows Latin byte or
// -1 to leave it out, between two quote characters (0: none) with every
// quote character inside doubled, and terminates.
template <typename ByteOf>
int16_t AppendPiece(DataSource* source, int32_t count, ByteOf byteOf, char quote) {
  SqlBuffer* text = &source->odbc.sqlText;
  int64_t needed = (int64_t)text->used + 1 + (quote ? 2 : 0);
  for (int32_t i = 0; i < count; i++) {
    int32_t byte = byteOf(i);
    if (byte >= 0) needed += quote && byte == (uint8_t)quote ? 2 : 1;
  }
  if (!ReserveSqlBuffer(text, needed)) return 0;
  uint8_t* out = BufferBytes(text) + text->used;
  if (quote) *out++ = (uint8_t)quote;
  for (int32_t i = 0; i < count; i++) {
    int32_t byte = byteOf(i);
    if (byte < 0) continue;
    if (quote && byte == (uint8_t)quote) *out++ = (uint8_t)quote;
    *out++ = (uint8_t)byte;
  }
  if (quote) *out++ = (uint8_t)quote;
  *out = 0;
  text->used = (int32_t)(out - BufferBytes(text));
  return 1;
}

// The host-6 build's text is Windows Latin already: every byte goes in as
// it stands.
int16_t AppendUnits(DataSource* source, const UChar* units, int32_t count, char quote) {
  return AppendPiece(source, count,
                     [units](int32_t i) {
                       return kHostVersion == 6 ? UCharCode(units[i])
                                                : EncodeWinLatinChar(UCharCode(units[i]));
                     },
                     quote);
}

void StartStatement(DataSource* source) {
  source->odbc.sqlText.used = 0;
  *BufferBytes(&source->odbc.sqlText) = 0;
}

// ---- keys ---------------------------------------------------------------------

// How the key enters a statement.
enum KeyForm {
  KEYFORM_CONDITION,     // the key text is the condition itself
  KEYFORM_TEXT,          // bound as text
  KEYFORM_NUMBER,        // bound as a decimal number
  KEYFORM_NOT_A_NUMBER,  // an unquoted key that is no number: not found
  KEYFORM_REFUSED,       // a condition that would be more than one statement
};

// An optional '-', then decimal digits with at most one '.' among them.
bool IsSqlNumber(const UChar* key) {
  const UChar* p = key;
  if (*p == '-') p++;
  int32_t digits = 0, points = 0;
  for (; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      digits++;
    } else if (*p == '.' && points == 0) {
      points++;
    } else {
      return false;
    }
  }
  return digits > 0 && p - key < kNumberKeyBytes;
}

KeyForm ClassifyKey(const FieldSpec* keyField, const UChar* key) {
  if (keyField->flagsC & FIELDC_KEY_IS_CONDITION) {
    return UStrFindChar(key, ';') ? KEYFORM_REFUSED : KEYFORM_CONDITION;
  }
  if (keyField->flagsC & FIELDC_QUOTE_KEY) return KEYFORM_TEXT;
  return IsSqlNumber(key) ? KEYFORM_NUMBER : KEYFORM_NOT_A_NUMBER;
}

int32_t EncodeParamCodePoint(TextEncoding encoding, int32_t codePoint, uint8_t* out);

// What a bound key needs while the statement runs. A text key is bound as
// UTF-16; the host-6 build's 8-bit key is converted into `wideUnits` for that.
struct KeyParameter {
  char number[kNumberKeyBytes];
  uint8_t text[4 * kNumberKeyBytes];  // a text key in an 8-bit value encoding
  SQLLEN length;
  bool wide;
#if VY_HOST == 6
  char16_t wideUnits[kNumberKeyBytes];
#endif
};

// A text key travels like the values it is compared with, in the value
// encoding: 8-bit bytes are in the connection's own character set, which a
// key in UTF-16 would not meet on a driver that converts wide text through
// another one. False for a key with a character the encoding lacks: no
// stored value in that encoding can equal it.
bool EncodeTextKey(const UChar* key, TextEncoding encoding, KeyParameter* parameter) {
  parameter->wide = encoding >= TEXTENC_UTF16LE;
  if (parameter->wide) return true;
  int32_t n = 0;
  for (int32_t i = 0, units = 1; key[i]; i += units) {
    int32_t codePoint = CodePointAtTerminated(key + i, &units);
    // The host-6 build's key is Windows Latin bytes.
    if constexpr (kHostVersion == 6) codePoint = DecodeWinLatinByte((uint8_t)codePoint);
    if (n + 4 > (int32_t)sizeof parameter->text) return false;
    int32_t count = EncodeParamCodePoint(encoding, codePoint, parameter->text + n);
    if (count == 0) return false;
    n += count;
  }
  parameter->length = n;
  return true;
}

SQLRETURN BindKey(SQLHSTMT statement, SQLUSMALLINT number, KeyForm form, const UChar* key,
                  KeyParameter* parameter) {
  if (form == KEYFORM_TEXT && !parameter->wide) {
    return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            parameter->length > 0 ? (SQLULEN)parameter->length : 1, 0,
                            parameter->text, 0, &parameter->length);
  }
  if (form == KEYFORM_TEXT) {
    const void* bound = key;
    int32_t units = UStrLen(key);
#if VY_HOST == 6
    int32_t bytes = (int32_t)sizeof parameter->wideUnits;
    // A key longer than the buffer is not a key any record has.
    if (!ConvertFromUnicode(key, units, TEXTENC_UTF16LE, (uint8_t*)parameter->wideUnits, &bytes))
      return SQL_ERROR;
    units = bytes / 2;
    bound = parameter->wideUnits;
#endif
    parameter->length = (SQLLEN)units * 2;
    return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            units > 0 ? units : 1, 0, (SQLPOINTER)bound, 0, &parameter->length);
  }
  int32_t n = 0, digits = 0, scale = 0;
  bool afterPoint = false;
  for (; key[n]; n++) {
    parameter->number[n] = (char)key[n];
    if (key[n] == '.') afterPoint = true;
    if (key[n] >= '0' && key[n] <= '9') {
      digits++;
      if (afterPoint) scale++;
    }
  }
  parameter->number[n] = 0;
  parameter->length = n;
  // A whole number is bound as an integer, as the same digits written into
  // the statement would be read: a server that compares an integer column
  // with a decimal converts the column, row by row, and uses no index.
  SQLSMALLINT type = !afterPoint && digits <= 18 ? SQL_BIGINT : SQL_DECIMAL;
  return SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, type, digits,
                          (SQLSMALLINT)scale, parameter->number, 0, &parameter->length);
}

// " WHERE ", the key field's condition (unless the field is the key field),
// the field's own condition, and the key test.
int16_t AppendWhere(DataSource* source, const FieldSpec* fields, int16_t fieldIndex,
                    int16_t keyFieldIndex, KeyForm form, const UChar* key,
                    const UChar* keyColumn) {
  if (!AppendSqlText(source, " WHERE ", false)) return 0;
  const UChar* keyCondition = fields[keyFieldIndex].extraCondition;
  if (fieldIndex != keyFieldIndex && keyCondition[0]) {
    if (!AppendSqlUnicode(source, keyCondition, false) || !AppendSqlText(source, " AND ", false))
      return 0;
  }
  const UChar* ownCondition = fields[fieldIndex].extraCondition;
  if (ownCondition[0]) {
    if (!AppendSqlUnicode(source, ownCondition, false) || !AppendSqlText(source, " AND ", false))
      return 0;
  }
  if (form == KEYFORM_CONDITION) return AppendSqlUnicode(source, key, false);
  return AppendSqlIdentifier(source, keyColumn) && AppendSqlText(source, " = ?", false);
}

// ---- diagnostics and transactions ---------------------------------------------------

// The diagnostic of one handle: the environment's, the connection's (no
// statement given) or the statement's.
void ErrorTextOf(DataSource* source, bool connection, bool statement, char* out) {
  OdbcConnection* odbc = &source->odbc;
  SQLCHAR state[SQL_SQLSTATE_SIZE + 1];
  SQLCHAR message[kDiagnosticBytes];
  SQLINTEGER nativeError = 0;
  SQLSMALLINT length = 0;
  SQLRETURN result =
      SQLError((SQLHENV)odbc->environment, connection ? (SQLHDBC)odbc->connection : SQL_NULL_HDBC,
               statement ? (SQLHSTMT)odbc->statement : SQL_NULL_HSTMT, state, &nativeError,
               message, kDiagnosticBytes, &length);
  if (!Succeeded(result)) {
    SetErrorText(out, result == SQL_INVALID_HANDLE ? "{SQLERROR() found invalid handle}"
                      : result == SQL_ERROR        ? "{SQLERROR() couldn't access text}"
                      : result == SQL_NO_DATA      ? "{SQLERROR() found no error}"
                                                   : "{SQLERROR() returned unknown error}");
    return;
  }
  message[kDiagnosticBytes - 1] = 0;
  // Drivers and the driver manager lead with their names in brackets.
  int32_t depth = 0, written = 0;
  for (const SQLCHAR* p = message; *p && *p != '\r' && *p != '\n'; p++) {
    if (*p == '[') {
      depth++;
    } else if (*p == ']') {
      if (depth > 0) depth--;
    } else if (depth == 0 && !(written == 0 && *p == ' ')) {
      out[written++] = (char)*p;
    }
  }
  while (written > 0 && (out[written - 1] == '.' || out[written - 1] == ' ')) written--;
  out[written] = 0;
}

void EndTransaction(DataSource* source, SQLSMALLINT completion) {
  if (source->odbc.connection)
    SQLEndTran(SQL_HANDLE_DBC, (SQLHDBC)source->odbc.connection, completion);
}

// Commits; a failing commit leaves its text and is rolled back.
bool Commit(DataSource* source, char* outErrorText) {
  if (Succeeded(SQLEndTran(SQL_HANDLE_DBC, (SQLHDBC)source->odbc.connection, SQL_COMMIT)))
    return true;
  ErrorTextOf(source, true, false, outErrorText);
  return false;
}

// Prepares the statement text and keeps a copy of it (none when the copy
// cannot be made, so the next run prepares again).
SQLRETURN PrepareStatement(DataSource* source) {
  OdbcConnection* odbc = &source->odbc;
  SqlBuffer* prepared = &odbc->prepared;
  const SqlBuffer* text = &odbc->sqlText;
  prepared->used = 0;
  SQLRETURN result = SQLPrepare((SQLHSTMT)odbc->statement, BufferBytes(text), SQL_NTS);
  if (Succeeded(result) && ReserveSqlBuffer(prepared, (int64_t)text->used + 1)) {
    std::memcpy(BufferBytes(prepared), BufferBytes(text), (size_t)text->used + 1);
    prepared->used = text->used;
  }
  return result;
}

// Runs the statement text: prepared once and executed again while the text
// stays the same, so that the driver and the server parse and plan it once.
// A kept statement that fails is prepared anew and run once more: the table
// may have changed under a plan the server kept. A failed statement changed
// nothing, so running it again writes nothing twice.
SQLRETURN ExecuteStatement(DataSource* source) {
  OdbcConnection* odbc = &source->odbc;
  SQLHSTMT statement = (SQLHSTMT)odbc->statement;
  const SqlBuffer* prepared = &odbc->prepared;
  const SqlBuffer* text = &odbc->sqlText;
  bool kept = prepared->used > 0 && prepared->used == text->used &&
              std::memcmp(BufferBytes(prepared), BufferBytes(text), (size_t)text->used) == 0;
  if (!kept) {
    SQLRETURN result = PrepareStatement(source);
    if (!Succeeded(result)) return result;
  }
  SQLRETURN result = SQLExecute(statement);
  if (result == SQL_NO_DATA || Succeeded(result)) return result;
  odbc->prepared.used = 0;
  if (!kept) return result;
  SQLFreeStmt(statement, SQL_CLOSE);
  SQLRETURN again = PrepareStatement(source);
  return Succeeded(again) ? SQLExecute(statement) : again;
}

bool EnsureStatement(DataSource* source, char* outErrorText) {
  OdbcConnection* odbc = &source->odbc;
  if (!odbc->statement) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)odbc->connection, &statement))) {
      ErrorTextOf(source, true, false, outErrorText);
      return false;
    }
    odbc->statement = statement;
  }
  // Bindings of the last statement must not reach this one.
  SQLFreeStmt((SQLHSTMT)odbc->statement, SQL_RESET_PARAMS);
  return true;
}

// ---- reading ------------------------------------------------------------------

// Column 1 of the fetched row into the value buffer, in pieces that double
// the buffer while the driver reports the data cut.
int16_t FetchValue(DataSource* source, SQLSMALLINT valueType, int32_t* outErrorNumber,
                   char* outErrorText) {
  SqlBuffer* buffer = &source->odbc.value;
  SQLHSTMT statement = (SQLHSTMT)source->odbc.statement;
  int32_t terminator = valueType == SQL_C_WCHAR ? 2 : 1;
  buffer->used = 0;
  for (;;) {
    SQLLEN room = buffer->capacity - buffer->used;
    SQLLEN indicator = 0;
    SQLRETURN result = SQLGetData(statement, 1, valueType, BufferBytes(buffer) + buffer->used,
                                  room, &indicator);
    if (result == SQL_NO_DATA) return GFWK_OK;  // the last piece came before
    if (!Succeeded(result)) {
      ErrorTextOf(source, true, true, outErrorText);
      return GFWK_ONLINEERR;
    }
    bool cut = result == SQL_SUCCESS_WITH_INFO &&
               (indicator == SQL_NO_TOTAL || indicator > room - terminator);
    if (!cut) {
      if (indicator > 0) buffer->used += (int32_t)(indicator < room ? indicator : room - terminator);
      return GFWK_OK;
    }
    buffer->used += (int32_t)(room - terminator);
    if (!ReserveSqlBuffer(buffer, (int64_t)buffer->capacity * 2)) {
      SetErrorText(outErrorText, kValueMemoryText);
      OSErr error = HostGetMemoryError();
      *outErrorNumber = error != kNoErr ? (int32_t)error : (int32_t)kMemFullErr;
      return GFWK_ONLINEERR;
    }
  }
}

int16_t SelectValue(DataSource* source, FieldValue* outValue, int32_t* outErrorNumber,
                    char* outErrorText, const UChar* table, const UChar* key,
                    const UChar* keyColumn, const UChar* column, int16_t fieldIndex,
                    const FieldSpec* fields, const DescriptorModifiers* descriptor,
                    bool* outCursorOpen) {
  if (!table || !table[0]) {
    SetErrorText(outErrorText, kNoTableText);
    *outErrorNumber = kParamErr;
    return GFWK_ONLINEERR;
  }
  if (!EnsureStatement(source, outErrorText)) return GFWK_ONLINEERR;
  KeyForm form = ClassifyKey(&fields[descriptor->keyField], key);
  KeyParameter parameter;
  if (form == KEYFORM_NOT_A_NUMBER ||
      (form == KEYFORM_TEXT && !EncodeTextKey(key, descriptor->inputEncoding, &parameter)))
    return GFWK_KEYNOTFOUND;
  if (form == KEYFORM_REFUSED) {
    SetErrorText(outErrorText, kOneStatementText);
    *outErrorNumber = kParamErr;
    return GFWK_ONLINEERR;
  }
  StartStatement(source);
  if (!AppendSqlText(source, "SELECT ", false) || !AppendSqlIdentifier(source, column) ||
      !AppendSqlText(source, " FROM ", false) || !AppendSqlIdentifier(source, table) ||
      !AppendWhere(source, fields, fieldIndex, descriptor->keyField, form, key, keyColumn)) {
    SetErrorText(outErrorText, kStatementMemoryText);
    *outErrorNumber = kMemFullErr;
    return GFWK_ONLINEERR;
  }
  SQLHSTMT statement = (SQLHSTMT)source->odbc.statement;
  if (form != KEYFORM_CONDITION && !Succeeded(BindKey(statement, 1, form, key, &parameter))) {
    ErrorTextOf(source, true, true, outErrorText);
    return GFWK_ONLINEERR;
  }
  if (!Succeeded(ExecuteStatement(source))) {
    ErrorTextOf(source, true, true, outErrorText);
    return GFWK_ONLINEERR;
  }
  *outCursorOpen = true;
  SQLRETURN fetched = SQLFetch(statement);
  if (fetched == SQL_NO_DATA) return GFWK_KEYNOTFOUND;
  if (!Succeeded(fetched)) {
    ErrorTextOf(source, true, true, outErrorText);
    return GFWK_ONLINEERR;
  }
  TextEncoding encoding = descriptor->inputEncoding;
  int16_t result = FetchValue(source, encoding >= TEXTENC_UTF16LE ? SQL_C_WCHAR : SQL_C_CHAR,
                              outErrorNumber, outErrorText);
  if (result != GFWK_OK) return result;
  if (!ConvertSqlValue(source, outValue, encoding)) {
    SetErrorText(outErrorText, kConversionText);
    *outErrorNumber = kMemFullErr;
    return GFWK_ONLINEERR;
  }
  if (!(fields[fieldIndex].flagsC & FIELDC_KEEP_SPACES)) {
    const UChar* units = (const UChar*)HostGetHandlePointer(outValue->text);
    while (outValue->length > 0 && units[outValue->length - 1] == ' ') outValue->length--;
  }
  return GFWK_OK;
}

// ---- writing ------------------------------------------------------------------

// The rows the statement changed: the first count other than 0 over its
// results; 0 when none reports one.
bool CountChangedRows(SQLHSTMT statement, SQLRETURN executed, SQLLEN* outCount) {
  *outCount = 0;
  if (executed != SQL_NO_DATA && !Succeeded(SQLRowCount(statement, outCount))) return false;
  while (*outCount == 0) {
    SQLRETURN more = SQLMoreResults(statement);
    if (more == SQL_NO_DATA) return true;
    if (!Succeeded(more) || !Succeeded(SQLRowCount(statement, outCount))) return false;
  }
  return true;
}

int16_t WriteValue(DataSource* source, const UChar* table, char* outErrorText,
                   const FieldValue* value, const UChar* keyColumn, const UChar* key,
                   const UChar* column, int16_t fieldIndex, const FieldSpec* fields,
                   const DescriptorModifiers* descriptor, bool insert) {
  KeyForm form = ClassifyKey(&fields[descriptor->keyField], key);
  if (insert && (form == KEYFORM_CONDITION || form == KEYFORM_REFUSED)) {
    SetErrorText(outErrorText, kCustomInsertText);
    return SFWK_ONLINEERR;
  }
  if (!table || !table[0]) {
    SetErrorText(outErrorText, kNoTableText);
    return SFWK_ONLINEERR;
  }
  // A bound value is never quoted: quotes would become part of it.
  TextEncoding encoding = descriptor->outputEncoding;
  if (!PrepareSqlParam(source, value, encoding, false)) {
    SetErrorText(outErrorText, kPrepareText);
    return SFWK_ONLINEERR;
  }
  if (!EnsureStatement(source, outErrorText)) return SFWK_ONLINEERR;
  KeyParameter parameter;
  if (form == KEYFORM_NOT_A_NUMBER ||
      (form == KEYFORM_TEXT && !EncodeTextKey(key, encoding, &parameter)))
    return SFWK_KEYNOTFOUND;
  if (form == KEYFORM_REFUSED) {
    SetErrorText(outErrorText, kOneStatementText);
    return SFWK_ONLINEERR;
  }

  StartStatement(source);
  bool built;
  if (insert) {
    built = AppendSqlText(source, "INSERT INTO ", false) && AppendSqlIdentifier(source, table) &&
            AppendSqlText(source, " (", false) && AppendSqlIdentifier(source, keyColumn) &&
            AppendSqlText(source, ", ", false) && AppendSqlIdentifier(source, column) &&
            AppendSqlText(source, ") VALUES (?, ?)", false);
  } else {
    built = AppendSqlText(source, "UPDATE ", false) && AppendSqlIdentifier(source, table) &&
            AppendSqlText(source, " SET ", false) && AppendSqlIdentifier(source, column) &&
            AppendSqlText(source, " = ?", false) &&
            AppendWhere(source, fields, fieldIndex, descriptor->keyField, form, key, keyColumn);
  }
  if (!built) {
    SetErrorText(outErrorText, kStatementMemoryText);
    return SFWK_ONLINEERR;
  }

  SQLHSTMT statement = (SQLHSTMT)source->odbc.statement;
  bool wide = encoding >= TEXTENC_UTF16LE;
  SQLLEN valueLength = source->odbc.value.used;
  SQLSMALLINT sqlType = wide ? SQL_WVARCHAR : SQL_VARCHAR;
  if (source->odbc.accessDriver && (wide ? valueLength >= 512 : valueLength > 255))
    sqlType = wide ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
  // Drivers refuse a column size of 0, which an empty value would give.
  SQLULEN columnSize = valueLength > 0 ? (SQLULEN)valueLength : 1;
  SQLUSMALLINT valueNumber = insert ? 2 : 1;
  SQLUSMALLINT keyNumber = insert ? 1 : 2;
  if (!Succeeded(SQLBindParameter(statement, valueNumber, SQL_PARAM_INPUT,
                                  wide ? SQL_C_WCHAR : SQL_C_CHAR, sqlType, columnSize, 0,
                                  BufferBytes(&source->odbc.value), 0, &valueLength)) ||
      (form != KEYFORM_CONDITION &&
       !Succeeded(BindKey(statement, keyNumber, form, key, &parameter)))) {
    ErrorTextOf(source, true, true, outErrorText);
    return SFWK_ONLINEERR;
  }

  SQLRETURN executed = ExecuteStatement(source);
  SQLLEN count = 0;
  if ((executed != SQL_NO_DATA && !Succeeded(executed)) ||
      !CountChangedRows(statement, executed, &count)) {
    ErrorTextOf(source, true, true, outErrorText);
    return SFWK_ONLINEERR;
  }
  if (count <= 0) {
    SetErrorText(outErrorText, insert ? kNoRecordCreatedText : kNoRowsText);
    return SFWK_ONLINEERR;
  }
  // One link is one record: a key that reaches several rows changes none.
  if (count != 1) {
    SetErrorText(outErrorText, kSeveralRowsText);
    return SFWK_MULTIPLEVALUES;
  }
  return Commit(source, outErrorText) ? SFWK_OK : SFWK_ONLINEERR;
}

// ---- opening --------------------------------------------------------------------

bool IsPasswordAttribute(const UChar* key, int32_t length) {
  while (length > 0 && key[0] == ' ') key++, length--;
  while (length > 0 && key[length - 1] == ' ') length--;
  UChar name[16];
  if (length <= 0 || length >= 16) return false;
  UStrCopyRun(name, 16, key, length);
  return UStrCompareCStringNoCase(name, "PWD") == 0 ||
         UStrCompareCStringNoCase(name, "PASSWORD") == 0;
}

}  // namespace

void CopyWithoutPassword(UChar* out, int32_t capacity, const UChar* text) {
  out[0] = 0;
  int32_t n = UStrLen(text), i = 0;
  while (i < n) {
    int32_t start = i;
    while (i < n && text[i] != '=' && text[i] != ';') i++;
    int32_t keyEnd = i;
    if (i < n && text[i] == '=') {
      i++;
      if (i < n && text[i] == '{') {
        // A braced value may hold ';'; "}}" stands for '}'.
        for (i++; i < n; i++) {
          if (text[i] != '}') continue;
          if (i + 1 < n && text[i + 1] == '}') {
            i++;
            continue;
          }
          i++;
          break;
        }
      }
      while (i < n && text[i] != ';') i++;
    }
    int32_t end = i;
    if (i < n) i++;
    if (IsPasswordAttribute(text + start, keyEnd - start)) continue;
    // The copy is for showing: a text longer than the room is cut.
    if (out[0]) (void)UStrAppendN(out, capacity, UTEXT(";"), 1);
    (void)UStrAppendN(out, capacity, text + start, end - start);
  }
}

namespace {

// Appends ";KEY=value", the value braced with '}' doubled when it holds a
// character that could end it or add attributes. Plain values stay bare:
// not every driver takes the braces off.
void AppendAttribute(char* out, const char* name, const char* value) {
  size_t length = std::strlen(value);
  bool braced = std::strpbrk(value, ";{}=") != nullptr ||
                (length > 0 && (value[0] == ' ' || value[length - 1] == ' '));
  size_t n = std::strlen(out);
  n += (size_t)std::snprintf(out + n, kConnectionStringBytes - n, braced ? ";%s={" : ";%s=", name);
  for (const char* p = value; *p; p++) {
    if (*p == '}') out[n++] = '}';
    out[n++] = *p;
  }
  if (braced) out[n++] = '}';
  out[n] = 0;
}

void LatinCopy(char* out, const UChar* text) {
  out[0] = 0;
  // A name the 8-bit copy cannot carry whole matches no listed source; the
  // connection string is built from the full texts.
  (void)CStringAppendUStr(out, kLatinNameBytes, text);
}

// Closes what an ODBC slot holds and clears it; the slot of a kind holds
// only sources of that kind.
void CloseOdbcSlot(DataSource** slot) {
  if (!*slot) return;
  assert((*slot)->kind == DATA_KIND_ODBC);
  CloseOdbcConnection(*slot);
  DisposeSourceBlock(slot);
}

int16_t FailOpen(DataSource** slot, SessionLog* log, int16_t entry, const char* errorText) {
  if (errorText)
    LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, entry, "s", {errorText});
  else
    LogMessage(log, 0, LOGLEVEL_FATAL_ERROR, -1, entry, "");
  CloseOdbcSlot(slot);
  return 0;
}

// Connects to a listed name or through a connection string; 0 or the entry
// of the failure, with its error text.
int16_t Connect(DataSource* source, const char* name, const char* user, const char* password,
                const UChar* nameUnits, const UChar* userUnits, const UChar* passwordUnits,
                char* outErrorText) {
  OdbcConnection* odbc = &source->odbc;
  SQLHENV environment = (SQLHENV)odbc->environment;
  SQLCHAR listed[kLatinNameBytes], description[kLatinNameBytes];
  SQLSMALLINT listedLength = 0, descriptionLength = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  bool found = false;
  while (Succeeded(SQLDataSources(environment, direction, listed, kLatinNameBytes, &listedLength,
                                  description, kLatinNameBytes, &descriptionLength))) {
    direction = SQL_FETCH_NEXT;
    if (std::strcmp((const char*)listed, name) == 0) {
      found = true;
      break;
    }
  }
  if (!found && !std::strchr(name, '=')) return ODBCMSG_NO_SUCH_SOURCE;
  if (!found && UStrLen(nameUnits) + UStrLen(userUnits) + UStrLen(passwordUnits) >
                    kConnectionStringUnits)
    return ODBCMSG_OUT_OF_MEMORY;

  SQLHDBC connection = SQL_NULL_HDBC;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
    ErrorTextOf(source, false, false, outErrorText);
    return ODBCMSG_CONNECTION_HANDLE;
  }
  odbc->connection = connection;

  SQLRETURN result;
  if (found) {
    odbc->accessDriver = std::strcmp((const char*)description, kAccessDriverDescription) == 0;
    result = SQLConnect(connection, (SQLCHAR*)name, SQL_NTS, (SQLCHAR*)user, SQL_NTS,
                        (SQLCHAR*)password, SQL_NTS);
  } else {
    char text[kConnectionStringBytes];
    std::snprintf(text, sizeof text, "%s", name);
    if (user[0]) AppendAttribute(text, "UID", user);
    if (password[0]) AppendAttribute(text, "PWD", password);
    // The driver may echo the password back in the completed string.
    SQLCHAR completed[kCompletedStringBytes];
    SQLSMALLINT completedLength = 0;
    result = SQLDriverConnect(connection, nullptr, (SQLCHAR*)text, SQL_NTS, completed,
                              kCompletedStringBytes, &completedLength, SQL_DRIVER_NOPROMPT);
    WipeBytes(text, sizeof text);
    WipeBytes(completed, sizeof completed);
  }
  if (!Succeeded(result)) {
    ErrorTextOf(source, true, false, outErrorText);
    return ODBCMSG_CONNECT;
  }
  return 0;
}

}  // namespace

// ---- interface -------------------------------------------------------------------

int16_t AppendSqlText(DataSource* source, const char* text, bool quote) {
  return AppendPiece(source, (int32_t)std::strlen(text),
                     [text](int32_t i) { return (int32_t)(uint8_t)text[i]; }, quote ? '\'' : 0);
}

int16_t AppendSqlUnicode(DataSource* source, const UChar* text, bool quote) {
  return AppendUnits(source, text, UStrLen(text), quote ? '\'' : 0);
}

int16_t AppendSqlIdentifier(DataSource* source, const UChar* name) {
  char quote = source->odbc.identifierQuote;
  if (!quote) return AppendSqlUnicode(source, name, false);
  // Quoting must not change which table or column a name means: where the
  // driver folds unquoted names and keeps quoted ones, the name is folded
  // as the driver would have folded it unquoted.
  char fold = source->odbc.identifierFold;
  const UChar* part = name;
  for (;;) {
    const UChar* dot = UStrFindChar(part, '.');
    int32_t length = dot ? (int32_t)(dot - part) : UStrLen(part);
    auto byteOf = [part, fold](int32_t i) {
      int32_t byte = EncodeWinLatinChar(part[i]);
      if (fold == 'l' && byte >= 'A' && byte <= 'Z') return byte - 'A' + 'a';
      if (fold == 'u' && byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
      return byte;
    };
    if (!AppendPiece(source, length, byteOf, quote)) return 0;
    if (!dot) return 1;
    if (!AppendSqlText(source, ".", false)) return 0;
    part = dot + 1;
  }
}

int16_t ConvertSqlValue(DataSource* source, FieldValue* inOutValue, TextEncoding encoding) {
  const SqlBuffer* buffer = &source->odbc.value;
  TextEncoding from = encoding >= TEXTENC_UTF16LE ? TEXTENC_UTF16LE : encoding;
  int32_t count = from == TEXTENC_UTF16LE ? buffer->used & ~1 : buffer->used;
  for (;;) {
    int32_t size = HostGetHandleSize(source->recordText);
    int32_t room = size / (int32_t)sizeof(UChar);
    int32_t written = room;
    if (ConvertToUnicode(BufferBytes(buffer), count, from,
                         (UChar*)HostGetHandlePointer(source->recordText), &written)) {
      *inOutValue = {source->recordText, 0, written};
      return 1;
    }
    // Stopping short of the room means bytes that do not convert.
    if (room - written >= 2 || size > INT32_MAX / 2) return 0;
    HostSetHandleSize(source->recordText, size > 0 ? size * 2 : kRecordTextInitialBytes);
    if (HostGetMemoryError() != kNoErr) return 0;
  }
}

namespace {

// One character in encoding (UTF-16LE for 5 and above) at out, which has
// room for 4 bytes: the bytes written, 0 for a character the encoding lacks
// or half of a surrogate pair.
int32_t EncodeParamCodePoint(TextEncoding encoding, int32_t codePoint, uint8_t* out) {
  if (IsSurrogate(codePoint)) return 0;
  if (encoding >= TEXTENC_UTF16LE) {
    UChar units[2];
    int32_t count = UStrPutChar(units, codePoint);
    for (int32_t i = 0; i < count; i++) RecPutU16(out, 2 * i, units[i]);
    return 2 * count;
  }
  if (codePoint < 0x80) {
    *out = (uint8_t)codePoint;
    return 1;
  }
  if (encoding == TEXTENC_UTF8) return EncodeUtf8Char(codePoint, out, 4);
  int32_t byte = encoding == TEXTENC_MAC_ROMAN ? EncodeMacRomanChar(codePoint)
                 : encoding == TEXTENC_ASCII   ? EncodeAsciiChar(codePoint)
                                               : EncodeWinLatinChar(codePoint);
  if (byte < 0) return 0;
  *out = (uint8_t)byte;
  return 1;
}

// One character into the value buffer; characters the encoding lacks and
// halves of surrogate pairs become '?'.
int16_t AppendParamCodePoint(DataSource* source, TextEncoding encoding, int32_t codePoint) {
  SqlBuffer* buffer = &source->odbc.value;
  if (!ReserveSqlBuffer(buffer, (int64_t)buffer->used + 4)) return 0;
  uint8_t* out = BufferBytes(buffer) + buffer->used;
  int32_t count = EncodeParamCodePoint(encoding, codePoint, out);
  if (count == 0) count = EncodeParamCodePoint(encoding, '?', out);
  buffer->used += count;
  return 1;
}

// The host-6 build's converter takes the Windows Latin byte to the
// encoding (Mac Roman through its byte table, so nothing is lost there).
int16_t AppendParamUnit(DataSource* source, TextEncoding encoding, UChar unit) {
  if constexpr (kHostVersion == 6) {
    SqlBuffer* buffer = &source->odbc.value;
    if (!ReserveSqlBuffer(buffer, (int64_t)buffer->used + 4)) return 0;
    TextEncoding to = encoding >= TEXTENC_UTF16LE ? TEXTENC_UTF16LE : encoding;
    int32_t room = 4;
    if (!ConvertFromUnicode(&unit, 1, to, BufferBytes(buffer) + buffer->used, &room)) return 0;
    buffer->used += room;
    return 1;
  }
  return AppendParamCodePoint(source, encoding, UCharCode(unit));
}

}  // namespace

int16_t AppendSqlParamChar(DataSource* source, TextEncoding encoding, UChar unit) {
  return AppendParamUnit(source, encoding, unit);
}

int16_t PrepareSqlParam(DataSource* source, const FieldValue* value, TextEncoding encoding,
                        bool quote) {
  source->odbc.value.used = 0;
  int32_t length = value->length;
  if (length < 0 || value->start < 0) return 0;
  const UChar* units = nullptr;
  if (length > 0) {
    if (!value->text ||
        (int64_t)HostGetHandleSize(value->text) <
            ((int64_t)value->start + length) * (int64_t)sizeof(UChar))
      return 0;
    units = (const UChar*)HostGetHandlePointer(value->text) + value->start;
  }
  if (quote && !AppendSqlParamChar(source, encoding, '\'')) return 0;
  for (int32_t i = 0; i < length; i++) {
    UChar unit = units[i];
    if constexpr (kHostVersion == 6) {
      if (quote && unit == '\'' && !AppendSqlParamChar(source, encoding, '\'')) return 0;
      if (!AppendParamUnit(source, encoding, unit)) return 0;
      continue;
    }
    // A whole surrogate pair is one character, which UTF-8 and UTF-16 keep.
    int32_t unitCount = 1;
    int32_t codePoint = CodePointAt(units + i, units + length, &unitCount);
    i += unitCount - 1;
    if (quote && unit == '\'' && !AppendSqlParamChar(source, encoding, '\'')) return 0;
    if (!AppendParamCodePoint(source, encoding, codePoint)) return 0;
  }
  if (quote && !AppendSqlParamChar(source, encoding, '\'')) return 0;
  return 1;
}

void GetOdbcErrorText(DataSource* source, char* outText) {
  ErrorTextOf(source, true, true, outText);
}

int16_t OpenOdbcSource(DataSource** slot, SessionLog* log, const UChar* dataSourceName,
                       const UChar* userName, const UChar* password) {
  CloseOdbcSlot(slot);
  DataSource* source = (DataSource*)HostNewZeroedPointer((int32_t)sizeof(DataSource));
  *slot = source;
  if (!source) return FailOpen(slot, log, ODBCMSG_OUT_OF_MEMORY, nullptr);
  OdbcConnection* odbc = &source->odbc;
  source->kind = DATA_KIND_ODBC;
  source->recordText = HostNewHandle(kRecordTextInitialBytes);
  bool buffers = NewSqlBuffer(&odbc->sqlText) && NewSqlBuffer(&odbc->value) &&
                 NewSqlBuffer(&odbc->prepared);
  source->reader.format.subFieldSeparator = ',';
  if (!source->recordText || !buffers) return FailOpen(slot, log, ODBCMSG_OUT_OF_MEMORY, nullptr);

  char errorText[kOdbcErrorTextSize] = "";
  SQLHENV environment = SQL_NULL_HENV;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
    ErrorTextOf(source, false, false, errorText);
    return FailOpen(slot, log, ODBCMSG_ENVIRONMENT, errorText);
  }
  odbc->environment = environment;
  if (!Succeeded(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0))) {
    ErrorTextOf(source, false, false, errorText);
    return FailOpen(slot, log, ODBCMSG_ENVIRONMENT, errorText);
  }

  char name[kLatinNameBytes], user[kLatinNameBytes], secret[kLatinNameBytes];
  LatinCopy(name, dataSourceName);
  LatinCopy(user, userName);
  LatinCopy(secret, password);
  int16_t failure =
      Connect(source, name, user, secret, dataSourceName, userName, password, errorText);
  WipeBytes(secret, sizeof secret);
  if (failure) {
    bool withText = failure == ODBCMSG_CONNECTION_HANDLE || failure == ODBCMSG_CONNECT;
    return FailOpen(slot, log, failure, withText ? errorText : nullptr);
  }

  CopyWithoutPassword(odbc->dataSourceName, kOdbcNameUnits, dataSourceName);
  UStrCopy(odbc->userName, kOdbcNameUnits, userName);
  SQLHDBC connection = (SQLHDBC)odbc->connection;
  SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
  char quote[8] = "";
  SQLSMALLINT quoteLength = 0;
  if (Succeeded(SQLGetInfo(connection, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote,
                           &quoteLength)) &&
      quote[0] != ' ')
    odbc->identifierQuote = quote[0];
  SQLUSMALLINT unquotedCase = 0, quotedCase = 0;
  if (Succeeded(SQLGetInfo(connection, SQL_IDENTIFIER_CASE, &unquotedCase, sizeof unquotedCase,
                           nullptr)) &&
      Succeeded(SQLGetInfo(connection, SQL_QUOTED_IDENTIFIER_CASE, &quotedCase,
                           sizeof quotedCase, nullptr)) &&
      quotedCase == SQL_IC_SENSITIVE)
    odbc->identifierFold = unquotedCase == SQL_IC_LOWER   ? 'l'
                           : unquotedCase == SQL_IC_UPPER ? 'u'
                                                          : 0;
  return 1;
}

void CloseOdbcConnection(DataSource* source) {
  OdbcConnection* odbc = &source->odbc;
  if (odbc->statement) SQLFreeHandle(SQL_HANDLE_STMT, (SQLHSTMT)odbc->statement);
  odbc->statement = nullptr;
  if (odbc->connection) {
    // An open transaction (a read kept open for a write) is never left to the
    // driver's choice on disconnect.
    EndTransaction(source, SQL_ROLLBACK);
    SQLDisconnect((SQLHDBC)odbc->connection);
    SQLFreeHandle(SQL_HANDLE_DBC, (SQLHDBC)odbc->connection);
  }
  odbc->connection = nullptr;
  if (odbc->environment) SQLFreeHandle(SQL_HANDLE_ENV, (SQLHENV)odbc->environment);
  odbc->environment = nullptr;
  DisposeSqlBuffer(&odbc->sqlText);
  DisposeSqlBuffer(&odbc->value);
  DisposeSqlBuffer(&odbc->prepared);
}

int16_t GetOdbcField(DataSource* source, FieldValue* outValue, int32_t* outErrorNumber,
                     char* outErrorText, const UChar* table, const UChar* key,
                     const UChar* keyColumn, const UChar* column, int16_t fieldIndex,
                     const FieldSpec* fields, const DescriptorModifiers* descriptor,
                     bool keepTransaction) {
  *outValue = {source->recordText, 0, 0};
  *outErrorNumber = 0;
  outErrorText[0] = 0;
  bool cursorOpen = false;
  int16_t result = SelectValue(source, outValue, outErrorNumber, outErrorText, table, key,
                               keyColumn, column, fieldIndex, fields, descriptor, &cursorOpen);
  SQLHSTMT statement = (SQLHSTMT)source->odbc.statement;
  if (cursorOpen) SQLCloseCursor(statement);
  if (keepTransaction) return result;
  if (result == GFWK_OK && !Commit(source, outErrorText)) result = GFWK_ONLINEERR;
  if (result != GFWK_OK) EndTransaction(source, SQL_ROLLBACK);
  return result;
}

int16_t SetOdbcField(DataSource* source, const UChar* table, char* outErrorText,
                     const FieldValue* value, const UChar* keyColumn, const UChar* key,
                     const UChar* column, int16_t fieldIndex, const FieldSpec* fields,
                     const DescriptorModifiers* descriptor, bool insert) {
  outErrorText[0] = 0;
  int16_t result = WriteValue(source, table, outErrorText, value, keyColumn, key, column,
                              fieldIndex, fields, descriptor, insert);
  // Also ends the transaction that the read before this write left open.
  if (result != SFWK_OK) EndTransaction(source, SQL_ROLLBACK);
  return result;
}
