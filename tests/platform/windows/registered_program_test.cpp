// Programs found through the application paths, as Edge is for the windows and the PDFs: the
// registered value is plain or holds %variables%, quoted or not, and names a file that exists.
// The cases register a name of their own, which nothing else reads, and remove it after.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win32.h"

namespace pivoine::platform {
namespace {

constexpr wchar_t program[] = L"pivoine-test-registered.exe";
const std::wstring key = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;

class RegisteredProgram : public ::testing::Test {
protected:
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

    void registered_as(DWORD type, const std::wstring& value)
    {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, type, value.c_str(),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
};

std::filesystem::path system_folder_file(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(std::wstring(folder, length)) / name;
}

TEST_F(RegisteredProgram, IsFoundPlainQuotedOrThroughVariables)
{
    const auto notepad = system_folder_file(L"notepad.exe");
    ASSERT_TRUE(std::filesystem::exists(notepad));
    struct Case {
        DWORD type;
        std::wstring value;
    };
    for (const Case& registered : {Case{REG_SZ, notepad.wstring()}, Case{REG_SZ, L"\"" + notepad.wstring() + L"\""},
                                   Case{REG_EXPAND_SZ, L"%SystemRoot%\\notepad.exe"}}) {
        registered_as(registered.type, registered.value);
        const auto found = win32::registered_program(program);
        ASSERT_TRUE(found) << win32::utf8(registered.value);
        EXPECT_TRUE(std::filesystem::equivalent(*found, notepad)) << win32::utf8(found->wstring());
    }
}

TEST_F(RegisteredProgram, NothingForAMissingFileAFolderOrNoRegistration)
{
    EXPECT_FALSE(win32::registered_program(program));
    registered_as(REG_SZ, system_folder_file(L"pivoine-none.exe").wstring());
    EXPECT_FALSE(win32::registered_program(program));
    registered_as(REG_SZ, system_folder_file(L"system32").wstring());
    EXPECT_FALSE(win32::registered_program(program));
}

}  // namespace
}  // namespace pivoine::platform
