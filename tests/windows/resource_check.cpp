// Checks what Windows itself reads from the program's file, without starting it: a GUI
// program (no console window opens with it), the icon resource MAINICON in its six sizes
// at 32 bits per pixel, and the version resource's names and numbers.
//
// Usage: resource_check.exe <program.exe> <product name> <version> <description>
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Shared by all checks through Expect; main turns a count above zero into exit code 1.
int failures = 0;

// Reports a failure and carries on, so one run can show several. A caller that cannot go on
// without the condition has to test it again and return, as CheckIcon does for a missing icon.
void Expect(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

// The first call only asks for the size in bytes, the second converts. Length -1 means up to and
// including the terminating NUL, so "abc" gives size 4 and the resize cuts it back to 3.
std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size) - 1);
    return result;
}

// The group icon directory as stored in the resource.
#pragma pack(push, 2)
struct IconDirectoryEntry {
    BYTE width;  // 0 means 256
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
struct IconDirectory {
    WORD reserved;
    WORD type;
    WORD count;
    // The first of count entries that follow one another directly. With the 2-byte packing it
    // starts at offset 6 and each entry takes 14 bytes; default alignment would make that 8 and
    // 16, and the fields would be read from the wrong places.
    IconDirectoryEntry entries[1];
};
#pragma pack(pop)

void CheckSubsystem(HMODULE program)
{
    // The handle of a module loaded as data carries flags in its two lowest bits. Clearing them
    // gives the address where the file's headers start.
    const auto* base =
        reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(program) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    Expect(nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI,
           "the program is a GUI program");
}

void CheckIcon(HMODULE program)
{
    HRSRC found = FindResourceW(program, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    Expect(found != nullptr, "the icon resource MAINICON exists");
    if (found == nullptr) {
        return;
    }
    const auto* directory =
        static_cast<const IconDirectory*>(LockResource(LoadResource(program, found)));
    // A set, so neither the order of the pictures nor a repeated size matters to the comparison
    // below.
    std::set<int> sizes;
    for (WORD i = 0; i < directory->count; ++i) {
        const IconDirectoryEntry& entry = directory->entries[i];
        sizes.insert(entry.width == 0 ? 256 : entry.width);
        Expect(entry.width == entry.height, "every picture of MAINICON is square");
        Expect(entry.bitCount == 32, "every picture of MAINICON has 32 bits per pixel");
    }
    Expect(sizes == std::set<int>{16, 32, 48, 64, 128, 256},
           "MAINICON holds the sizes 256, 128, 64, 48, 32 and 16");
}

void CheckVersion(const wchar_t* path, const std::string& product, const std::string& version,
                  const std::string& description)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    Expect(size != 0, "the program has a version resource");
    if (size == 0) {
        return;
    }
    std::vector<BYTE> block(size);
    Expect(GetFileVersionInfoW(path, 0, size, block.data()) != 0,
           "the version resource can be read");
    // Looks up one string in the 040904B0 table. A missing or empty entry gives an empty string,
    // so it shows up as a failed comparison with the expected text.
    const auto value = [&block](const wchar_t* name) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), query.c_str(), &text, &length) || length == 0) {
            return std::string();
        }
        return Utf8(static_cast<const wchar_t*>(text));
    };
    Expect(value(L"ProductName") == product, "ProductName is the product's name");
    Expect(value(L"ProductVersion") == version, "ProductVersion is the project's version");
    Expect(value(L"FileVersion") == version, "FileVersion is the project's version");
    Expect(value(L"FileDescription") == description,
           "FileDescription is the project's description");
    Expect(value(L"OriginalFilename") == "kro-obj-importer.exe",
           "OriginalFilename is the program's file name");
    const std::string copyright = value(L"LegalCopyright");
    Expect(copyright.starts_with("Copyright (C) ") && copyright.ends_with(" License: MIT."),
           "LegalCopyright holds the copyright and names the MIT licence");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The signature is read only after the query has succeeded, because fixed points into block
    // only then.
    Expect(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) != 0 &&
               fixed->dwSignature == 0xFEEF04BD,
           "the version resource has its fixed part");
    if (fixed != nullptr) {
        // Each DWORD packs two 16-bit numbers. dwFileVersionMS 0x00010002 with dwFileVersionLS
        // 0x00030000 gives "1.2.3"; the fourth number, the low half of dwFileVersionLS, is not
        // compared.
        const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(fixed->dwFileVersionLS));
        Expect(numbers == version, "the fixed file version is the project's version");
        Expect(fixed->dwFileType == VFT_APP, "the file type is an application");
    }
}

}  // namespace

int main()
{
    int argc = 0;
    // Takes the arguments as wide characters, so paths and names outside the ANSI code page
    // survive. The program's own name counts too, which makes four arguments an argc of 5.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 5) {
        std::fputs("usage: resource_check <program.exe> <product name> <version> <description>\n",
                   stderr);
        return 2;
    }
    // Maps the file as data: none of its code runs and its imports are not loaded. The image
    // resource flag lays it out as an image.
    HMODULE program =
        LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (program == nullptr) {
        std::fprintf(stderr, "cannot load %s: error %lu\n", Utf8(argv[1]).c_str(), GetLastError());
        return 1;
    }
    CheckSubsystem(program);
    CheckIcon(program);
    // Takes the path and not the module, because the version functions open the file themselves.
    CheckVersion(argv[1], Utf8(argv[2]), Utf8(argv[3]), Utf8(argv[4]));
    FreeLibrary(program);
    if (failures == 0) {
        std::puts("PASS");
    }
    // 0 means that all checks passed, 1 that one failed or the program could not be loaded, and 2
    // a wrong number of arguments.
    return failures == 0 ? 0 : 1;
}
