#pragma once

// Qt-free helpers of the Win32 test programs and of the Windows test client: conversion
// between UTF-8 and UTF-16, and whole files read and written through UTF-16 paths.

#include <windows.h>

#include <cstdio>
#include <string>

inline std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

inline std::wstring wide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// The whole content of the file, or an empty text when it cannot be opened.
inline std::string readFile(const std::wstring &path)
{
    std::string text;
    if (FILE *in = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            text.append(buffer, n);
        std::fclose(in);
    }
    return text;
}

// Replaces the file's content with `text`; false when it cannot be opened or closed.
inline bool writeFile(const std::wstring &path, const std::string &text)
{
    FILE *out = _wfopen(path.c_str(), L"wb");
    if (!out)
        return false;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0;
}
