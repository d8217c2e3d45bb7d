#include "platform/host/windows/own_links.h"

namespace {

// The longest name Windows takes, in UTF-16 units, with its end.
constexpr DWORD longest_name = 32768;

// A SID, copied into a buffer of its own.
struct sid_copy {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
    DWORD size = 0;

    bool take(PSID sid) {
        if (sid == nullptr || IsValidSid(sid) == 0 || GetLengthSid(sid) > sizeof bytes) {
            return false;
        }
        size = GetLengthSid(sid);
        return CopySid(size, bytes, sid) != 0;
    }
    bool operator==(const sid_copy& other) const {
        return size != 0 && other.size != 0 &&
               EqualSid(const_cast<BYTE*>(bytes), const_cast<BYTE*>(other.bytes)) != 0;
    }
};

// The owner of the object behind handle, or false when it cannot be read.
bool owner_of(HANDLE handle, sid_copy& owner) {
    alignas(SECURITY_DESCRIPTOR)
        BYTE descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH + SECURITY_MAX_SID_SIZE + 64];
    DWORD needed = 0;
    if (GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor, sizeof descriptor,
                                &needed) == 0) {
        return false;
    }
    PSID sid = nullptr;
    BOOL defaulted = FALSE;
    return GetSecurityDescriptorOwner(descriptor, &sid, &defaulted) != 0 && owner.take(sid);
}

// The SID in one part of the process's token: the user, or the default owner
// that the user's new files get (an administrator's are owned by the
// Administrators group).
bool token_sid(TOKEN_INFORMATION_CLASS part, sid_copy& sid) {
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) {
        return false;
    }
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    const bool read = GetTokenInformation(token, part, buffer, sizeof buffer, &needed) != 0;
    CloseHandle(token);
    if (!read) {
        return false;
    }
    return sid.take(part == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
}

// The folder that holds the named file, into folder: the part before the last
// separator, or the current directory.
void folder_of(const wchar_t* name, wchar_t (&folder)[longest_name]) {
    DWORD separator = longest_name;
    DWORD length = 0;
    for (; name[length] != L'\0' && length + 1 < longest_name; ++length) {
        folder[length] = name[length];
        if (name[length] == L'\\' || name[length] == L'/') {
            separator = length;
        }
    }
    if (separator == longest_name) {
        folder[0] = L'.';
        folder[1] = L'\0';
        return;
    }
    folder[separator == 0 ? 1 : separator] = L'\0';
}

// The rule, for the link that name is. The link is held open by the caller,
// without sharing its deletion, so it can be neither renamed nor replaced
// between this check and the open through it.
bool link_may_be_followed(const wchar_t* name) {
    const HANDLE link =
        CreateFileW(name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) {
        return false;
    }
    sid_copy link_owner;
    const bool have_link_owner = owner_of(link, link_owner);
    CloseHandle(link);
    if (!have_link_owner) {
        return false;
    }
    sid_copy sid;
    if ((token_sid(TokenUser, sid) && sid == link_owner) ||
        (token_sid(TokenOwner, sid) && sid == link_owner)) {
        return true;
    }
    static_assert(sizeof(wchar_t) * longest_name <= 65536);
    wchar_t folder_name[longest_name];
    folder_of(name, folder_name);
    const HANDLE folder = CreateFileW(folder_name, READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    sid_copy folder_owner;
    const bool have_folder_owner = owner_of(folder, folder_owner);
    CloseHandle(folder);
    return have_folder_owner && folder_owner == link_owner;
}

}  // namespace

HANDLE open_without_foreign_links(const wchar_t* name, DWORD access, DWORD sharing,
                                  DWORD disposition, DWORD& error) {
    const HANDLE own = CreateFileW(name, access, sharing, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (own == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return own;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(own, FileAttributeTagInfo, &tag, sizeof tag) == 0 ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return own;  // the file itself
    }
    if (IsReparseTagNameSurrogate(tag.ReparseTag) && !link_may_be_followed(name)) {
        CloseHandle(own);
        error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    // own stays open meanwhile: it keeps the checked link in its place.
    const HANDLE followed =
        CreateFileW(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    CloseHandle(own);
    return followed;
}
