// The access list set as the journal writer sets it (this account, the system and the
// administrators), with Everyone's full control beside it when others may write.
#include <windows.h>
// After windows.h, whose definitions they use.
#include <aclapi.h>
#include <sddl.h>

#include "host/win32/journal_folder_win32.h"
#include "host/win32/win32_text.h"
#include "journal_access.h"

namespace zelmor::testing {

namespace {

void SetAccess(const std::string& host_path, bool everyone) {
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + Utf8ToWide(CurrentAccount()) + L")(A;OICI;FA;;;SY)" +
                      L"(A;OICI;FA;;;BA)";
  if (everyone) sddl += L"(A;OICI;FA;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted);
  std::wstring path = Utf8ToWide(host_path);
  SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, list, nullptr);
  LocalFree(descriptor);
}

}  // namespace

void LeaveToThisAccount(const std::string& host_path) { SetAccess(host_path, false); }
void LetEveryoneWrite(const std::string& host_path) { SetAccess(host_path, true); }

}  // namespace zelmor::testing
