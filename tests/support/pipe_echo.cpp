// Stands in for a browser started with --remote-debugging-pipe: writes its arguments (UTF-8, as
// the system gave them: on Windows its UTF-16 command line, as Chromium reads it) on its
// descriptor 4, one per NUL, then echoes back on 4 what it reads on 3 until 3 ends.
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#define read_fd _read
#define write_fd _write

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        text.pop_back();
        out.push_back(text);
    }
    LocalFree(wide);
    _setmode(3, _O_BINARY);
    _setmode(4, _O_BINARY);
    return out;
}
#else
#include <unistd.h>
#define read_fd read
#define write_fd write

std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
#endif

int main(int argc, char** argv)
{
    for (const std::string& argument : arguments(argc, argv))
        if (write_fd(4, argument.c_str(), static_cast<unsigned>(argument.size() + 1)) < 0)
            return 2;
    char buffer[4096];
    for (;;) {
        const int got = static_cast<int>(read_fd(3, buffer, sizeof buffer));
        if (got <= 0)
            return got == 0 ? 0 : 3;
        if (write_fd(4, buffer, static_cast<unsigned>(got)) != got)
            return 4;
    }
}
