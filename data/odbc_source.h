// The ODBC data source: a connection through the driver manager on which
// get field with key is one SELECT and set field with key one UPDATE (or
// INSERT), each in its own transaction. Keys and values always travel as
// bound parameters; table and column names are quoted with the driver's
// identifier quote.
#pragma once
#include <cstdint>

#include "data/source_block.h"
#include "data/field_spec.h"
#include "support/encodings.h"
#include "support/ustr.h"

struct SessionLog;

constexpr int32_t kOdbcErrorTextSize = 256;

// Message entries of the session messages list that opening logs, all as
// fatal errors.
enum : int16_t {
  ODBCMSG_OUT_OF_MEMORY = 153,      // also: a connection string that is too long
  ODBCMSG_ENVIRONMENT = 190,        // ^1 error text
  ODBCMSG_NO_SUCH_SOURCE = 191,
  ODBCMSG_CONNECTION_HANDLE = 192,  // ^1 error text
  ODBCMSG_CONNECT = 193,            // ^1 error text
};

// The driver description that marks a source whose driver wants long
// character data for long values.
constexpr const char* kAccessDriverDescription = "Microsoft Access Driver (*.mdb)";

// Opens the source into the slot: a data source name the driver manager
// lists (compared exactly), else a connection string (a name holding '=').
// 1 open, 0 failed (logged, and the slot closed and cleared). The password
// is used for connecting only and never kept.
[[nodiscard]] int16_t OpenOdbcSource(DataSource** slot, SessionLog* log, const UChar* dataSourceName,
                       const UChar* userName, const UChar* password);
// The connection text without its password attributes (PWD, PASSWORD), for
// showing; cut to capacity.
void CopyWithoutPassword(UChar* out, int32_t capacity, const UChar* text);
// Ends any open transaction (rolled back), frees the statement, disconnects,
// frees the connection and environment and disposes the two SQL buffers;
// each step only for what exists. The record text and the block stay.
void CloseOdbcConnection(DataSource* source);

// The value of column in the row of table whose key column holds key, for
// field fieldIndex of the descriptor whose fields and descriptor-wide values
// are given. errorText holds kOdbcErrorTextSize bytes. With keepTransaction
// the transaction stays open for the write that follows; else it is
// committed (found) or rolled back. GFWK_OK, GFWK_KEYNOTFOUND, GFWK_ONLINEERR.
[[nodiscard]] int16_t GetOdbcField(DataSource* source, FieldValue* outValue, int32_t* outErrorNumber,
                     char* outErrorText, const UChar* table, const UChar* key,
                     const UChar* keyColumn, const UChar* column, int16_t fieldIndex,
                     const FieldSpec* fields, const DescriptorModifiers* descriptor,
                     bool keepTransaction);
// Writes value into column of the row with key (UPDATE), or creates that row
// (INSERT) with insert set, and commits or rolls back. An UPDATE commits
// only when it changed exactly one row: several give SFWK_MULTIPLEVALUES.
// SFWK_OK, SFWK_KEYNOTFOUND, SFWK_MULTIPLEVALUES or SFWK_ONLINEERR.
[[nodiscard]] int16_t SetOdbcField(DataSource* source, const UChar* table, char* outErrorText,
                     const FieldValue* value, const UChar* keyColumn, const UChar* key,
                     const UChar* column, int16_t fieldIndex, const FieldSpec* fields,
                     const DescriptorModifiers* descriptor, bool insert);

// The last ODBC diagnostic of the source, without the bracketed names of the
// components that report it, its line breaks and its closing full stop.
void GetOdbcErrorText(DataSource* source, char* outText);

// Statement text (Windows Latin; characters it lacks are left out), appended
// in single quotes with inner ones doubled when quote is set. 1, or 0 when
// the buffer cannot grow.
[[nodiscard]] int16_t AppendSqlText(DataSource* source, const char* text, bool quote);
[[nodiscard]] int16_t AppendSqlUnicode(DataSource* source, const UChar* text, bool quote);
// A table or column name in the driver's identifier quotes, each part of a
// dotted name quoted on its own, inner quotes doubled.
[[nodiscard]] int16_t AppendSqlIdentifier(DataSource* source, const UChar* name);

// The value buffer's bytes, in encoding, as the record text: the value
// becomes {record text, 0, units}. 1, or 0 for bytes that do not convert or
// a record text that cannot grow.
[[nodiscard]] int16_t ConvertSqlValue(DataSource* source, FieldValue* inOutValue, TextEncoding encoding);
// The value buffer gets value in encoding (UTF-16LE for 5 and above),
// unterminated; its used count is the length. 1, or 0 when it cannot grow.
[[nodiscard]] int16_t PrepareSqlParam(DataSource* source, const FieldValue* value, TextEncoding encoding,
                        bool quote);
[[nodiscard]] int16_t AppendSqlParamChar(DataSource* source, TextEncoding encoding, UChar unit);
