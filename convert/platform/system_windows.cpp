/*
 * Supplies the command line and the system's error words on Windows, both fetched as UTF-16 and
 * handed on as UTF-8.
 */
#include "model_path.h"
#include "system.h"

#include "windows_path.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace kro {

const PathRules kNativePathRules = PathRules::Windows;

std::vector<std::string> StartCommandLine(int, char*[])
{
    // In text mode the C runtime would write each "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(platform::Utf8From(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

std::string LastSystemError()
{
    // Read first, since the calls below can replace the thread's last error.
    const DWORD error = ::GetLastError();
    wchar_t text[512];
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                         0, text, std::size(text), nullptr);
    std::string words = error == ERROR_SUCCESS ? "" : platform::Utf8From({text, length});
    // "Access is denied.\r\n" ends up as "Access is denied".
    while (!words.empty() && std::string_view("\r\n. ").find(words.back()) != std::string::npos) {
        words.pop_back();
    }
    return words;
}

}  // namespace kro
