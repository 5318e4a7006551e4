// "Logon2" on a real database.

#include "functions_test_support.h"

namespace vorn::functions_test {
namespace {

// Adds a helper that builds a Logon2 call from the user, unit and password, passed on as text
// exactly as given.
class Logon2Test : public FunctionsTest {
 protected:
  std::unique_ptr<TRpcFunctionInfo> Logon2(std::u16string user, std::u16string unit,
                                           std::u16string password) {
    auto call = std::make_unique<TRpcFunctionInfo>(u"Logon2");
    call->SetAsText(u"UName", user);
    call->SetAsText(u"MA_DV2", unit);
    call->SetAsText(u"UPass", password);
    return call;
  }
};
using Logon2InBothModesTest = InBothModes<Logon2Test>;
INSTANTIATE_TEST_SUITE_P(Modes, Logon2InBothModesTest, ::testing::Bool(), ModeName);

TEST_P(Logon2InBothModesTest, ReturnsTheUnitAndUserAsOneRowAndLogsTheLogon) {
  // A USERID above 32 bits makes the field a Largeint; TEN1 gets characters that the 8-bit field
  // cannot carry.
  Exec("UPDATE USERS SET USERID = 3000000001, USERADMIN = 1, DEV = 7 WHERE USERNAME = 'ADMIN';"
       "UPDATE dmdv SET TEN1 = 'Sở Tài chính € ắ' WHERE ma_dv2 = 'DV01';");
  // The peer address shows up in the logon line of the log.
  sender_.peer_addr = "192.168.1.20";
  // Padded values are accepted: blanks are trimmed, and "admin" matches the stored ADMIN.
  std::unique_ptr<TRpcValue> result = Run(*Logon2(u"  admin ", u" DV01\t", u" demo123 "));
  TRpcDataSet* ds = result->asDataSet();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(DataSetFields(*ds), "TEN1,TEN2,HO_TEN,USERADMIN,DEV,USERID");
  struct Field {
    std::u16string name;
    TRpcFieldTypes type;
    std::int32_t size;
    TRpcValueTypes value_type;
  };
  // Each field's declared type, size and value type; TEN1 and TEN2 are 8-bit strings of size 2000,
  // and HO_TEN is a wide string.
  const Field fields[] = {
      {u"TEN1", ft_String, 2000, rpc_String},       {u"TEN2", ft_String, 2000, rpc_String},
      {u"HO_TEN", ft_WideString, 100, rpc_WideString}, {u"USERADMIN", ft_Integer, 0, rpc_Integer},
      {u"DEV", ft_Integer, 0, rpc_Integer},          {u"USERID", ft_Largeint, 0, rpc_LargeInt},
  };
  ASSERT_EQ(ds->RowCount(), 1);
  ds->First();
  for (const Field& f : fields) {
    SCOPED_TRACE(Utf8(f.name));
    EXPECT_EQ(ds->GetFieldType(f.name), f.type);
    EXPECT_EQ(ds->GetFieldSize(f.name), f.size);
    EXPECT_EQ(ds->GetValueType(f.name), f.value_type);
  }
  EXPECT_EQ(DataSetRows(*ds),
            (std::vector<std::string>{"Sở Tài chính € ắ|Phòng Quản lý Công sản|Nguyễn Văn Quản "
                                      "Trị|1|7|3000000001"}));
  // An 8-bit string: characters outside Windows-1252 reach the client as "?".
  EXPECT_NE(ds->asCode(u"TEN1").find("S? T\xE0i ch\xEDnh \x80 ?"), std::string::npos)
      << ds->asCode(u"TEN1");

  const std::string log = LogText();
  // A successful logon writes this line: peer, unit and unit name.
  EXPECT_NE(log.find("; ++++ 192.168.1.20:50000-DV01-Phòng Tài chính [1 open]\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("demo123"), std::string::npos) << "the password is never logged";
}

TEST_F(Logon2Test, Refusals) {
  // Two users of DV02: one with a NULL stored password and one with an empty one.
  Exec("INSERT INTO USERS (USERID, ma_Dv2, USERNAME, USERPASS) VALUES (10, 'DV02', 'NOPASS', NULL);"
       "INSERT INTO USERS (USERID, ma_Dv2, USERNAME, USERPASS) VALUES (11, 'DV02', 'EMPTY', '');");
  struct Case {
    std::u16string user, unit, password;
    std::string message;  // "" for a successful logon
  };
  const Case cases[] = {
      {u"admin", u"X1", u"demo123", "Không có đơn vị: X1 trên máy chủ"},
      {u"nobody", u"X1", u"demo123", "Không có đơn vị: X1 trên máy chủ"},  // unit checked first
      {u"admin", u"dv01", u"demo123", "Không có đơn vị: dv01 trên máy chủ"},  // unit code not upper-cased
      {u"nobody", u"DV01", u"demo123", "Không có người sử dụng \"NOBODY\" trên máy chủ"},
      {u"admin", u"DV02", u"demo123", "Không có người sử dụng \"ADMIN\" trên máy chủ"},
      {u"admin", u"DV01", u"DEMO123", "Mật khẩu không đúng"},
      {u"admin", u"DV01", u"", "Mật khẩu không đúng"},
      {u"admin", u"DV01", u"demo 123", "Mật khẩu không đúng"},
      {u"nopass", u"DV02", u"", ""},  // NULL stored password accepts an empty one
      {u"empty", u"DV02", u"  ", ""},
      {u"nopass", u"DV02", u"x", "Mật khẩu không đúng"},
      {u"ketoan", u"DV01", u"demo123", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.user + u"/" + c.unit + u"/" + c.password));
    auto call = Logon2(c.user, c.unit, c.password);
    if (c.message.empty()) {
      EXPECT_EQ(Run(*call)->asDataSet()->RowCount(), 1);
    } else {
      EXPECT_EQ(Failure(*call), c.message);
      // The connection has already gone back to the pool when a refusal is raised.
      EXPECT_FALSE(AnySlotInUse()) << "the refusal comes after the connection went back";
    }
  }
  // Only the successful logons are logged.
  const std::string log = LogText();
  std::size_t lines = 0;
  // Counts the "++++ " markers; three logons succeed: nopass, empty and ketoan.
  for (std::size_t at = log.find("++++ "); at != std::string::npos; at = log.find("++++ ", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << log;
}

// With DEV dropped, Logon2's own query fails, and the database's message, which names DEV, reaches
// the caller as it is.
TEST_F(Logon2Test, DatabaseErrorsPassUnchanged) {
  Exec("ALTER TABLE USERS DROP DEV;");
  const std::string message = Failure(*Logon2(u"admin", u"DV01", u"demo123"));
  EXPECT_NE(message.find("DEV"), std::string::npos) << message;
}

}  // namespace
}  // namespace vorn::functions_test
