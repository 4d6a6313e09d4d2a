// The Windows file layer against the real system calls: sharing, attributes, locks held by
// another program, non-ASCII names, paths beyond 260 characters and names that are no file;
// and, through stand-ins for two system calls, a replacement that fails half done.
#include "failure.h"
#include "load_model.h"
#include "platform/read_file.h"
#include "platform/windows_path.h"
#include "save_text.h"
#include "script_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro {
namespace {

// The first line starts with "#" because a group line in first place would not be taken. The two
// "g" lines after it give the two objskin lines of kShipScript.
const std::string kShip = "# the first line is never a group line\ng hull\ng deck\n";
const std::string kShipScript =
    "objload \"ship.obj\"\r\n\r\nobjskin hull \"texture.jpg\"\r\nobjskin deck "
    "\"texture.jpg\"\r\n\r\nmdlscale 100\r\n";

// The length is passed explicitly, so no terminator is counted or written and a NUL inside the
// name is carried over. The first call only measures; the second fills a string of exactly that
// size. Empty input measures 0 and gives an empty string.
std::wstring Wide(const std::string& utf8)
{
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          length);
    return wide;
}

// The test's own way to the system, independent of the layer under test: the literal
// long form of an absolute path.
std::wstring Literal(std::string utf8)
{
    for (char& c : utf8) {
        if (c == '/') {
            c = '\\';
        }
    }
    return L"\\\\?\\" + Wide(utf8);
}

// OPEN_EXISTING keeps a probe from creating the file it asks about. Access is what this handle
// wants; sharing is what it allows to others. Windows checks both against every handle already
// open on the file.
HANDLE OpenWith(const std::string& path, DWORD access, DWORD sharing)
{
    return ::CreateFileW(Literal(path).c_str(), access, sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A handle held by "another program" for the length of a scope.
class HeldFile {
public:
    // A refused open does not throw. The object then holds INVALID_HANDLE_VALUE, so a test that
    // relies on the lock has to check IsOpen() first, or it would run with nothing held.
    HeldFile(const std::string& path, DWORD access, DWORD sharing)
        : handle_(OpenWith(path, access, sharing))
    {
    }
    ~HeldFile()
    {
        if (IsOpen()) {
            ::CloseHandle(handle_);
        }
    }
    // A copy would close the same handle a second time, so there is none.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// Whether another program could open the file as asked, and why not.
DWORD OpenError(const std::string& path, DWORD access, DWORD sharing)
{
    // The probe's handle is closed on return, so a successful probe does not stand in the way of
    // the next open. The error code is read before the destructor runs, which calls CloseHandle
    // only for an open handle.
    HeldFile file(path, access, sharing);
    return file.IsOpen() ? ERROR_SUCCESS : ::GetLastError();
}

// CREATE_ALWAYS empties a file that is already there, so the bytes given are the whole content
// afterwards. The ASSERT leaves this helper only; the calling test goes on with its failure
// recorded.
void WriteLiteral(const std::string& path, std::string_view bytes)
{
    const HANDLE file = ::CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    ::CloseHandle(file);
}

// A file that cannot be opened gives nullopt, distinct from an empty file, so comparing the result
// with a string also proves that the file exists. Sharing reading and writing lets this read
// succeed beside a writer that itself shares reading.
std::optional<std::string> ReadLiteral(const std::string& path)
{
    const HANDLE file =
        ::CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so the count has to be tested as
    // well as the result. The bytes are appended by count, which keeps any NUL among them.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return bytes;
}

DWORD AttributesOf(const std::string& path)
{
    return ::GetFileAttributesW(Literal(path).c_str());
}

// Lists hidden entries and folders as well, so a temporary file left by a save shows up here. The
// system promises no order, which is why tests expecting several names sort them first. A folder
// that cannot be searched gives an empty list.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((Literal(folder) + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            const int length =
                ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                      nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<std::size_t>(length), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                  utf8.data(), length, nullptr, nullptr);
            names.push_back(utf8);
        }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

// Tries one save and demands the exact create message. The message is built by putting "obj.cfg"
// directly behind modelDir, so modelDir must end in a separator. The text "new\r\n" matters too:
// the half-done replacement test looks for these bytes in the copy that is left.
void ExpectCreateFailure(const std::string& modelDir)
{
    try {
        test::SaveText("new\r\n", modelDir);
        ADD_FAILURE() << "saved into " << modelDir;
    } catch (const ConvertFailure& failure) {
        // This compares C strings, so for a folder name with a NUL inside, both sides are compared
        // only up to that NUL.
        EXPECT_STREQ(failure.what(), ("Unable to create file \"" + modelDir + "obj.cfg\"").c_str());
    }
}

TEST(WindowsPath, TakesUtf8WithEitherSeparatorToTheLongWideForm)
{
    const struct {
        std::string path;
        std::optional<std::wstring> expected;
    } cases[] = {
        {"C:/models/ship.obj", LR"(\\?\C:\models\ship.obj)"},
        {R"(C:\models/sub\..\.\ship.obj)", LR"(\\?\C:\models\ship.obj)"},
        {"Z:\\mod\xC3\xA8les\\\xE6\xA8\xA1.obj", L"\\\\?\\Z:\\mod\u00E8les\\\u6A21.obj"},
        {R"(\\server\share\ship.obj)", LR"(\\?\UNC\server\share\ship.obj)"},
        {"//server/share/ship.obj", LR"(\\?\UNC\server\share\ship.obj)"},
        // The literal form is the caller's, including a "/" that is then part of a name.
        {R"(\\?\C:\models/ship.obj)", LR"(\\?\C:\models/ship.obj)"},
        {R"(\\.\NUL)", LR"(\\.\NUL)"},
        {"", std::nullopt},
        {std::string("C:\\a\0b.obj", 10), std::nullopt},
        {"C:\\caf\xE9.obj", std::nullopt},       // Latin-1, not UTF-8
        {"C:\\\xED\xA0\x80.obj", std::nullopt},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::WindowsPath(c.path), c.expected) << c.path;
    }
}

// The current folder belongs to the whole process. It is put back before the expectations run and
// before the temporary folder is destroyed, since Windows does not remove a folder that is some
// process's current one.
TEST(WindowsPath, RelativePathsFollowTheCurrentFolder)
{
    test::TempFolder folder;
    WriteLiteral(folder.File("ship.obj"), kShip);
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW(Literal(folder.path().string()).c_str()));
    // The starting value shows that the load really assigns modelDir: "ship.obj" has no folder
    // part, so it must become empty.
    std::string modelDir = "unchanged";
    const std::string lines = test::LoadedText(
        "ship.obj", [] { return false; }, modelDir);
    // No folder "sub" exists here. The save works because "sub/../" is resolved as text before the
    // system sees it, which puts obj.cfg into the current folder.
    const bool saved = test::SaveText("x", "sub/../").has_value();
    ::SetCurrentDirectoryW(previous);

    EXPECT_EQ(lines, kShipScript);
    EXPECT_EQ(modelDir, "");
    EXPECT_TRUE(saved);
    EXPECT_EQ(ReadLiteral(folder.File("obj.cfg")), "x");
}

TEST(WindowsFileLayer, OpenModelAdmitsReadersAndRefusesWriters)
{
    test::TempFolder folder;
    const std::string model = folder.File("ship.obj");
    WriteLiteral(model, kShip);
    {
        // The handle lives to the end of this block, and all the probes inside run against it.
        std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(model);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(OpenError(model, GENERIC_READ, FILE_SHARE_READ), ERROR_SUCCESS);
        // The probe itself shares everything, so a sharing violation can only come from what the
        // open model refuses. Asking for DELETE in the same way covers renaming and deleting,
        // which need that access.
        EXPECT_EQ(
            OpenError(model, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
            ERROR_SHARING_VIOLATION);
        EXPECT_EQ(OpenError(model, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
                  ERROR_SHARING_VIOLATION);
        // A second load of the same model while the first is still reading.
        std::string modelDir;
        EXPECT_EQ(test::LoadedText(
                      model, [] { return false; }, modelDir),
                  kShipScript);
        // obj.cfg is another file: saving beside the open model works.
        EXPECT_TRUE(test::SaveText("saved\r\n", folder.WithSeparator()).has_value());
        // After the second load and the save, the first handle still reads from the start of the
        // model, whose first byte is "#".
        char byte = 0;
        EXPECT_EQ(file->Read(&byte, 1), std::optional<std::size_t>(1));
        EXPECT_EQ(byte, '#');
    }
    // Write access that shares nothing succeeds only when no other handle to the file's data is
    // open, so this shows that the layer has let go of the model.
    EXPECT_EQ(OpenError(model, GENERIC_WRITE, 0), ERROR_SUCCESS);
    EXPECT_EQ(ReadLiteral(folder.File("obj.cfg")), "saved\r\n");
}

TEST(WindowsFileLayer, ModelHeldByAWriterWithoutReadSharingCannotBeOpened)
{
    test::TempFolder folder;
    const std::string model = folder.File("ship.obj");
    WriteLiteral(model, kShip);
    // Sharing has to agree in both directions. The third writer would admit the model's reader,
    // but the layer does not share writing, so the open still fails. Only another reader that
    // shares reading can be there at the same time.
    const struct {
        const char* what;
        DWORD access;
        DWORD sharing;
        bool opens;
    } cases[] = {
        {"writer sharing nothing", GENERIC_WRITE, 0, false},
        {"writer sharing reading only", GENERIC_WRITE, FILE_SHARE_READ, false},
        {"writer admitting other writers too", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
         false},
        {"reader sharing reading", GENERIC_READ, FILE_SHARE_READ, true},
    };
    for (const auto& c : cases) {
        HeldFile other(model, c.access, c.sharing);
        ASSERT_TRUE(other.IsOpen()) << c.what;
        EXPECT_EQ(platform::ReadOnlyFile::Open(model).has_value(), c.opens) << c.what;
    }
}

TEST(WindowsFileLayer, FoldersDevicesAndPipesAreNoModel)
{
    test::TempFolder folder;
    // The process id keeps test programs running at the same time from meeting on one pipe name.
    // The pipe is kept open through the loop, so its name exists and is refused for what it is,
    // not for being missing.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\kro-test-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE pipe = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                           1, 0, 0, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::string names[] = {
        folder.path().string(),
        folder.WithSeparator(),
        folder.path().string() + "/",
        "NUL",
        "nul",
        "CON",
        R"(\\.\NUL)",
        R"(\\.\pipe\kro-test-)" + std::to_string(::GetCurrentProcessId()),
        folder.File("missing.obj"),
        R"(Q:\no drive\ship.obj)",
    };
    // Each name must be quoted in the message exactly as it was passed, and modelDir must keep its
    // old value, because a failed load may not change the folder a later save goes to.
    for (const std::string& name : names) {
        std::string modelDir = "before";
        try {
            test::LoadedText(
                name, [] { return false; }, modelDir);
            ADD_FAILURE() << "loaded " << name;
        } catch (const ConvertFailure& failure) {
            EXPECT_STREQ(failure.what(), ("Unable to open file \"" + name + "\"").c_str());
        }
        EXPECT_EQ(modelDir, "before");
    }
    ::CloseHandle(pipe);
}

// Folders and names that can hold no obj.cfg: the create failure, and nothing left behind.
TEST(WindowsFileLayer, SaveWhereNoFileCanBeIsACreateFailure)
{
    test::TempFolder folder;
    const std::string top = folder.path().string();
    // The outer folder only has a name like the script's. The one inside it sits exactly where the
    // save would put its file.
    ASSERT_TRUE(::CreateDirectoryW(Literal(top + "\\named obj.cfg").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW(Literal(top + "\\named obj.cfg\\obj.cfg").c_str(), nullptr));
    WriteLiteral(top + "\\plain", "x");
    const struct {
        const char* what;
        std::string modelDir;
    } cases[] = {
        {"folder named obj.cfg", top + "\\named obj.cfg\\"},
        {"folder that does not exist", top + "\\gone\\"},
        {"a file where a folder should be", top + "\\plain\\"},
        {"a NUL in the path", top + std::string("\\a\0b\\", 5)},
        {"a character Windows names cannot hold", top + "\\what?\\"},
        {"a drive that does not exist", "Q:\\no drive\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectCreateFailure(c.modelDir);
    }
    // The two entries made above must be all there is, which rules out a leftover temporary file
    // as well as a folder created on the way.
    std::vector<std::string> entries = EntriesOf(top);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"named obj.cfg", "plain"}));
    EXPECT_EQ(EntriesOf(top + "\\named obj.cfg"), std::vector<std::string>{"obj.cfg"});
    EXPECT_EQ(ReadLiteral(top + "\\plain"), "x");
}

TEST(WindowsFileLayer, ReadOnlyAttributeRefusesTheSaveAndKeepsTheFile)
{
    test::TempFolder folder;
    const std::string script = folder.File("obj.cfg");
    WriteLiteral(script, "old");
    // The attributes are compared exactly after the refused save, so the layer may not clear the
    // read-only bit even for a moment and forget it. The test resets them at the end because
    // Windows does not delete a read-only file, and the temporary folder has to go.
    const DWORD readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(Literal(script).c_str(), readOnly));

    ExpectCreateFailure(folder.WithSeparator());
    EXPECT_EQ(ReadLiteral(script), "old");
    EXPECT_EQ(AttributesOf(script), readOnly);
    EXPECT_EQ(EntriesOf(folder.path().string()), std::vector<std::string>{"obj.cfg"});
    ::SetFileAttributesW(Literal(script).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileLayer, ReplacedFileKeepsItsAttributes)
{
    test::TempFolder folder;
    const std::string script = folder.File("obj.cfg");
    // The old content is far longer than the new 7 bytes, so anything left of it behind the new
    // text would show in the comparison.
    WriteLiteral(script, std::string(5000, 'x'));
    const DWORD hidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(::SetFileAttributesW(Literal(script).c_str(), hidden));

    test::SaveText("short\r\n", folder.WithSeparator());
    EXPECT_EQ(ReadLiteral(script), "short\r\n");
    // Only the hidden bit is compared; the other attributes may differ after the save.
    EXPECT_EQ(AttributesOf(script) & FILE_ATTRIBUTE_HIDDEN,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(EntriesOf(folder.path().string()), std::vector<std::string>{"obj.cfg"});
}

TEST(WindowsFileLayer, ScriptHeldByAnotherProgramIsACreateFailureAndKeepsItsBytes)
{
    // None of these handles shares deletion, which Windows demands of every open handle before a
    // file can be moved or replaced. That is why even a reader that shares reading blocks the
    // save.
    const struct {
        const char* what;
        DWORD access;
        DWORD sharing;
    } cases[] = {
        {"reader sharing nothing", GENERIC_READ, 0},
        {"writer sharing nothing", GENERIC_WRITE, 0},
        {"reader sharing reading only", GENERIC_READ, FILE_SHARE_READ},
        {"writer sharing reading and writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const std::string script = folder.File("obj.cfg");
        WriteLiteral(script, "old");
        {
            // The lock ends with this block, before the file is read back: a handle that shares
            // nothing would refuse that read too.
            HeldFile other(script, c.access, c.sharing);
            ASSERT_TRUE(other.IsOpen()) << c.what;
            SCOPED_TRACE(c.what);
            ExpectCreateFailure(folder.WithSeparator());
        }
        EXPECT_EQ(ReadLiteral(script), "old") << c.what;
        EXPECT_EQ(EntriesOf(folder.path().string()), std::vector<std::string>{"obj.cfg"}) << c.what;
        // Once the other program lets go, the same save works.
        EXPECT_TRUE(test::SaveText("new", folder.WithSeparator()).has_value()) << c.what;
        EXPECT_EQ(ReadLiteral(script), "new") << c.what;
    }
}

// A save that was killed leaves its temporary file; the next save removes it, but not the
// one a save still running holds open, nor a file that only looks similar, nor a folder
// with a temporary file's name.
TEST(WindowsFileLayer, NextSaveRemovesWhatAKilledSaveLeft)
{
    // The sweep goes by names of the form ".obj.cfg.", digits, ".tmp". 123 fits and must go. 456
    // fits but is held open without sharing, 789 fits but is a folder, and "mine" is no number, so
    // these three stay.
    test::TempFolder folder;
    ASSERT_TRUE(::CreateDirectoryW(Literal(folder.File(".obj.cfg.789.tmp")).c_str(), nullptr));
    WriteLiteral(folder.File(".obj.cfg.123.tmp"), "left by a killed save");
    WriteLiteral(folder.File(".obj.cfg.456.tmp"), "a save still writing");
    WriteLiteral(folder.File(".obj.cfg.mine.tmp"), "the user's own");
    {
        HeldFile live(folder.File(".obj.cfg.456.tmp"), GENERIC_WRITE, 0);
        ASSERT_TRUE(live.IsOpen());
        EXPECT_TRUE(test::SaveText("new", folder.WithSeparator()).has_value());
    }
    std::vector<std::string> entries = EntriesOf(folder.path().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".obj.cfg.456.tmp", ".obj.cfg.789.tmp",
                                                 ".obj.cfg.mine.tmp", "obj.cfg"}));
    EXPECT_EQ(ReadLiteral(folder.File("obj.cfg")), "new");
}

// A stand-in for one function this program imports from the system, for the life of the
// object: the system cannot be made to fail one call at a chosen moment, a stand-in can.
class ImportedFunctionPatch {
public:
    // Finds the function by name in the import table of the running program and overwrites the
    // address its calls go through. Calls made from inside other modules use tables of their own
    // and are not affected. If the name is not imported, nothing changes and Applied() is false.
    ImportedFunctionPatch(const char* name, ULONGLONG standIn)
    {
        auto* const base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The table ends with a descriptor whose Name is zero. The search also stops at the first
        // match, so one slot is patched.
        for (auto* library =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             library->Name != 0 && slot_ == nullptr; ++library) {
            // Two arrays run in parallel for each library. The loader has overwritten the
            // FirstThunk entries with addresses, so the names are read from OriginalFirstThunk,
            // and the same index then gives the slot to patch.
            const auto* names =
                reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An entry imported by number has no name to compare; its value is not an offset
                // and must not be followed as one.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* imported =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(imported->Name), name) == 0) {
                    slot_ = &slots->u1.Function;
                    break;
                }
            }
        }
        if (slot_ != nullptr) {
            original_ = *slot_;
            Set(standIn);
        }
    }
    ~ImportedFunctionPatch()
    {
        if (slot_ != nullptr) {
            Set(original_);
        }
    }
    ImportedFunctionPatch(const ImportedFunctionPatch&) = delete;
    ImportedFunctionPatch& operator=(const ImportedFunctionPatch&) = delete;

    bool Applied() const { return slot_ != nullptr; }
    ULONGLONG Original() const { return original_; }

private:
    // The page holding the import table may be read-only, so it is made writable for this one
    // store and then given back its earlier protection. The last call needs somewhere to put the
    // old value, hence the reuse of previous.
    void Set(ULONGLONG value)
    {
        DWORD previous = 0;
        ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &previous);
        *slot_ = value;
        ::VirtualProtect(slot_, sizeof *slot_, previous, &previous);
    }

    // Points into the program's own import table; null means that no such import was found.
    ULONGLONG* slot_ = nullptr;
    ULONGLONG original_ = 0;
};

// ReplaceFileW as Windows leaves things when it fails with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the old file moved aside under another name, the new
// one still under its temporary name. MoveFileExW then refuses to put anything in
// obj.cfg's place, or refuses every move.
struct HalfDoneReplace {
    // The state is static because the system's function signatures leave no room for an object.
    // realMove must be set before the first save: while the patch is in place, calling MoveFileExW
    // by name from here would lead back into Move.
    static inline decltype(&::MoveFileExW) realMove = nullptr;
    static inline bool everyMoveFails = false;
    static inline DWORD error = ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    static constexpr const char* kAside = "obj.cfg~moved aside";

    static BOOL WINAPI Replace(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID)
    {
        const std::wstring folder(replaced, std::wstring_view(replaced).rfind(L'\\') + 1);
        // The move comes before SetLastError because it may set an error code of its own, and the
        // caller has to see the chosen one.
        realMove(replaced, (folder + Wide(kAside)).c_str(), 0);
        ::SetLastError(error);
        return FALSE;
    }
    static BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags)
    {
        // The test is for a whole last name. A target such as "\obj.cfg.saved-1" does not end in
        // "\obj.cfg", so the move to a name of its own goes through unless every move is refused.
        if (everyMoveFails || std::wstring_view(to).ends_with(L"\\obj.cfg")) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        return realMove(from, to, flags);
    }
};

// Then the temporary file holds the only copy of the new script: the save reports the
// create failure, and the copy must not look like a leftover to the next save's sweep.
TEST(WindowsFileLayer, OnlyCopyLeftByAHalfDoneReplaceSurvivesTheNextSave)
{
    // Without a backup name, both errors leave the old file gone and the new one under
    // its temporary name.
    const struct {
        const char* what;
        DWORD error;
        bool everyMoveFails;
        // How the surviving copy's name must begin: "obj.cfg.saved-" once it has been moved,
        // ".obj.cfg." when it had to keep its temporary name.
        const char* keptPrefix;
    } cases[] = {
        {"moved to a name of its own", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false, "obj.cfg.saved-"},
        {"made read-only where it cannot be moved", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true,
         ".obj.cfg."},
        {"replacement not renamed, moved to a name of its own", ERROR_UNABLE_TO_MOVE_REPLACEMENT,
         false, "obj.cfg.saved-"},
        {"replacement not renamed, made read-only", ERROR_UNABLE_TO_MOVE_REPLACEMENT, true,
         ".obj.cfg."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::string top = folder.path().string();
        WriteLiteral(folder.File("obj.cfg"), "old");
        {
            // Both patches end with this block, so the later save and the clean-up go through the
            // real functions again.
            ImportedFunctionPatch move("MoveFileExW",
                                       reinterpret_cast<ULONGLONG>(&HalfDoneReplace::Move));
            ImportedFunctionPatch replace("ReplaceFileW",
                                          reinterpret_cast<ULONGLONG>(&HalfDoneReplace::Replace));
            ASSERT_TRUE(move.Applied() && replace.Applied()) << "no such import to stand in for";
            HalfDoneReplace::realMove = reinterpret_cast<decltype(&::MoveFileExW)>(move.Original());
            HalfDoneReplace::everyMoveFails = c.everyMoveFails;
            HalfDoneReplace::error = c.error;
            ExpectCreateFailure(folder.WithSeparator());
        }
        EXPECT_EQ(ReadLiteral(folder.File(HalfDoneReplace::kAside)), "old");
        std::vector<std::string> copies = EntriesOf(top);
        // With the old file taken out of the list, exactly one entry may remain. That also shows
        // that obj.cfg itself is absent and that the new text exists once.
        std::erase(copies, HalfDoneReplace::kAside);
        ASSERT_EQ(copies.size(), 1u);
        const std::string kept = folder.File(copies[0]);
        EXPECT_TRUE(copies[0].starts_with(c.keptPrefix)) << copies[0];
        EXPECT_EQ(ReadLiteral(kept), "new\r\n");

        // The next save, through the system's own calls, leaves the copy where it is.
        EXPECT_TRUE(test::SaveText("newer", folder.WithSeparator()).has_value());
        EXPECT_EQ(ReadLiteral(folder.File("obj.cfg")), "newer");
        // The copy is read again after a successful save, which is when a sweep would have removed
        // it had it still looked like a leftover.
        EXPECT_EQ(ReadLiteral(kept), "new\r\n");
        ::SetFileAttributesW(Literal(kept).c_str(), FILE_ATTRIBUTE_NORMAL);  // so it can go
    }
}

TEST(WindowsFileLayer, NonAsciiFoldersAndNamesLoadAndSave)
{
    test::TempFolder folder;
    // The name mixes characters of two, three and four UTF-8 bytes. The last one needs two UTF-16
    // units, so a conversion that counts one unit for each character would fail here.
    const std::string subfolder =
        folder.File("mod\xC3\xA8les \xCE\xA9 \xE6\xA8\xA1\xE5\x9E\x8B \xF0\x9F\x9A\x80");
    ASSERT_TRUE(::CreateDirectoryW(Literal(subfolder).c_str(), nullptr));
    const std::string model = subfolder + "\\Schiff \xC3\xBC.obj";
    WriteLiteral(model, "#\ng R\xC3\xBCmpf\n");

    std::string modelDir;
    const std::string lines = test::LoadedText(
        model, [] { return false; }, modelDir);
    EXPECT_EQ(lines,
              "objload \"Schiff \xC3\xBC.obj\"\r\n\r\nobjskin R\xC3\xBCmpf \"texture.jpg\"\r\n"
              "\r\nmdlscale 100\r\n");
    EXPECT_EQ(modelDir, subfolder + "\\");

    // The message and the script's bytes stay UTF-8; only the path handed to the system is
    // converted.
    EXPECT_EQ(test::SaveText("objskin R\xC3\xBCmpf\r\n", modelDir),
              "Saved to \"" + modelDir + "obj.cfg\"");
    EXPECT_EQ(ReadLiteral(subfolder + "\\obj.cfg"), "objskin R\xC3\xBCmpf\r\n");
    const std::vector<std::string> expected{"Schiff \xC3\xBC.obj", "obj.cfg"};
    std::vector<std::string> entries = EntriesOf(subfolder);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
}

TEST(WindowsFileLayer, PathsLongerThan260CharactersLoadAndSave)
{
    test::TempFolder folder;
    std::string deep = folder.path().string();
    // CreateDirectoryW makes one level at a time, so each step is created before the next. A step
    // adds 26 characters, which ends the loop between 300 and 325, well past the 260 limit.
    while (deep.size() < 300) {
        deep += "\\a folder with a long name";
        ASSERT_TRUE(::CreateDirectoryW(Literal(deep).c_str(), nullptr)) << deep.size();
    }
    // Mixed separators, as a user may type them.
    std::string typed = deep;
    // Only the second half gets "/", so a single path has both separators. The files are checked
    // through deep, the spelling with backslashes.
    std::replace(typed.begin() + static_cast<std::ptrdiff_t>(typed.size() / 2), typed.end(), '\\',
                 '/');
    const std::string model = typed + "/ship.obj";
    ASSERT_GT(model.size(), 300u);
    WriteLiteral(deep + "\\ship.obj", kShip);

    std::string modelDir;
    EXPECT_EQ(test::LoadedText(
                  model, [] { return false; }, modelDir),
              kShipScript);
    // modelDir keeps the separators as they were typed; the long form is not passed back to the
    // caller.
    EXPECT_EQ(modelDir, typed + "/");
    EXPECT_TRUE(test::SaveText("first", modelDir).has_value());
    EXPECT_TRUE(test::SaveText("second", modelDir).has_value());  // the replacing branch as well
    EXPECT_EQ(ReadLiteral(deep + "\\obj.cfg"), "second");
    // The model and the script: neither save left a temporary file.
    EXPECT_EQ(EntriesOf(deep).size(), 2u);
}

}  // namespace
}  // namespace kro
