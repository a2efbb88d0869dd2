// Opening ODBC sources: listed names compared exactly, connection strings
// with the user and password braced, what is kept for display, and the
// messages logged when opening fails.
#include "host/testkit/own_resources.h"
#include "data/odbc_test_fixture.h"
#include "host/resources/resources.h"
#include "host/win/modules.h"
#include "support/windows_services.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

class OdbcOpenTest : public OdbcSourceTest {
 protected:
  void TearDown() override {
    if (resourcesLoaded_) DisposeInterfaceGlobals();
    OdbcSourceTest::TearDown();
  }

  // The plug-in's own resources and the log module, so that logged
  // messages carry their texts.
  void StartLogModule() {
    ASSERT_TRUE(drives_.Map("C"));
    ASSERT_TRUE(StartOwnResources(activation_, resourceValues_, 0));
    resourcesLoaded_ = true;
    ASSERT_EQ(1, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry,
                               7001));
  }

  TempDrives drives_;
  uint16_t resourceValues_[2] = {};
  HostActivationRecord activation_{};
  bool resourcesLoaded_ = false;
};

TEST_F(OdbcOpenTest, OpensListedNameOrConnectionString) {
  StartLogModule();
  UString path(Files().database.begin(), Files().database.end());
  UString string = UTEXT("DRIVER={SQLite3};Database=") + path;
  const UString kNoSuchSource =
      UTEXT("Fatal error: The ODBC data source name of the data descriptor is not defined.");
  struct Case {
    UString name, user, password;
    int16_t opened;
    UString kept;  // the name kept for display, or the line logged
  } cases[] = {
      {UTEXT("Shop"), UTEXT(""), UTEXT(""), 1, UTEXT("Shop")},
      {UTEXT("Shop"), UTEXT("me"), UTEXT("secret"), 1, UTEXT("Shop")},
      // The driver manager itself would match this name; we do not.
      {UTEXT("shop"), UTEXT(""), UTEXT(""), 0, kNoSuchSource},
      {UTEXT("Nowhere"), UTEXT(""), UTEXT(""), 0, kNoSuchSource},
      {string, UTEXT(""), UTEXT(""), 1, string},
      {string, UTEXT("a}b;PWD=x"), UTEXT("p}w;d"), 1, string},
      {string + UTEXT(";PWD={se;cret}"), UTEXT(""), UTEXT(""), 1, string},
      {UTEXT("Pwd=x;") + string, UTEXT(""), UTEXT(""), 1, string},
      {UTEXT("DRIVER={SQLite3};PASSWORD=x;Database=") + path, UTEXT(""), UTEXT(""), 1, string},
      {UTEXT("DRIVER={NoSuchDriver}"), UTEXT(""), UTEXT(""), 0,
       UTEXT("Fatal error: Connecting to the ODBC data source failed: Can't open lib 'NoSuchDriver' : "
             "file not found")},
      // Name, user and password fill the connection text's 244 units, or pass them by one.
      {string, UString(234 - string.size(), 'u'), UString(10, 'p'), 1, string},
      {string, UString(234 - string.size(), 'u'), UString(11, 'p'), 0,
       UText(u"Fatal error: There\u2019s not enough free memory to open a data snapshot (data "
             u"descriptor \u2018\u2019).")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name + UTEXT(" / ") + c.user));
    std::memset(&log_, 0, sizeof log_);
    EXPECT_EQ(c.opened, Open(c.name, c.user, c.password));
    if (!c.opened) {
      EXPECT_EQ(nullptr, source_);
      EXPECT_EQ(1, log_.counts[LOGLEVEL_FATAL_ERROR]);
      EXPECT_EQ(Utf8(c.kept), Utf8(log_.highestLine));
      continue;
    }
    ASSERT_NE(nullptr, source_);
    EXPECT_EQ(DATA_KIND_ODBC, source_->kind);
    EXPECT_EQ(',', source_->reader.format.subFieldSeparator);
    EXPECT_EQ('"', source_->odbc.identifierQuote);
    EXPECT_EQ(0, source_->odbc.accessDriver);
    EXPECT_EQ(c.user.substr(0, kOdbcNameUnits - 1), UString(source_->odbc.userName));
    // Kept in a 64-unit field, which a long temporary folder's path fills:
    // passwords early in the string are checked on any machine.
    UString kept = source_->odbc.dataSourceName;
    EXPECT_EQ(c.kept.substr(0, kOdbcNameUnits - 1), kept) << "a password is never kept";
    EXPECT_EQ(0, log_.counts[LOGLEVEL_FATAL_ERROR]);
    EXPECT_EQ(GFWK_OK, Get(UTEXT("1")));
    EXPECT_EQ(UTEXT("Apple"), value_);
    CloseDataSource(&source_, nullptr, nullptr);
    EXPECT_EQ(nullptr, source_);
  }
}

TEST_F(OdbcOpenTest, NoMemoryForTheSourceClosesTheSlot) {
  for (int nth = 1; nth <= 5; nth++) {  // the block, the record text, the three SQL buffers
    SCOPED_TRACE(nth);
    std::memset(&log_, 0, sizeof log_);
    vyhost::FailAllocation(nth);
    EXPECT_EQ(0, Open(UTEXT("Shop")));
    vyhost::FailAllocation(0);
    EXPECT_EQ(nullptr, source_);
    EXPECT_EQ(1, log_.counts[LOGLEVEL_FATAL_ERROR]);
  }
}

// The login goes to the server, through a listed name or a connection
// string, and a refused one is logged with the server's reason.
class OdbcServerOpenTest : public OdbcOpenTest {
 protected:
  OdbcServerOpenTest() { db_ = Postgres(); }
};

TEST_F(OdbcServerOpenTest, LoginGoesToTheServer) {
  StartLogModule();
  const UString user = db_->User(), password = db_->Password();
  const UString refused =
      UTEXT("Fatal error: Connecting to the ODBC data source failed: connection to server on socket");
  struct Case {
    UString name, user, password;
    int16_t opened;
  } cases[] = {
      {db_->Dsn(), user, password, 1},
      {db_->ConnectionString(), user, password, 1},
      {db_->ConnectionString() + UTEXT(";UID=") + user + UTEXT(";PWD=") + password, UTEXT(""), UTEXT(""), 1},
      {db_->Dsn(), user, password + UTEXT("x"), 0},
      {db_->Dsn(), UTEXT(""), UTEXT(""), 0},
      {db_->ConnectionString(), user, UTEXT(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name + UTEXT(" / ") + c.user));
    std::memset(&log_, 0, sizeof log_);
    EXPECT_EQ(c.opened, Open(c.name, c.user, c.password)) << Log();
    if (c.opened) {
      EXPECT_EQ(GFWK_OK, Get(UTEXT("1")));
      EXPECT_EQ(UTEXT("Apple"), value_);
      CloseDataSource(&source_, nullptr, nullptr);
    } else {
      EXPECT_EQ(nullptr, source_);
      EXPECT_EQ(1, log_.counts[LOGLEVEL_FATAL_ERROR]);
      EXPECT_EQ(Utf8(refused), Log().substr(0, Utf8(refused).size()));
      EXPECT_EQ(std::string::npos, Log().find(Utf8(password))) << "the password is not shown";
    }
  }
}

TEST_F(OdbcSourceTest, AccessDriverBindsLongValuesAsLongData) {
  ASSERT_EQ(1, Open(UTEXT("AccessShop")));
  EXPECT_EQ(1, source_->odbc.accessDriver);
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    UString longValue(700, u'\u00e9');
    EXPECT_EQ(SFWK_OK, Set(UTEXT("1"), longValue)) << errorText_;
    EXPECT_EQ(GFWK_OK, Get(UTEXT("1")));
    EXPECT_EQ(longValue, value_);
  }
}

}  // namespace
