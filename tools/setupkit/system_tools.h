// What setupkit needs from the system beyond the standard library: a new
// file made without touching any existing one, and a program run by its
// absolute path with its output captured.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Creates `path` as a new, empty file for writing in binary; fails when
// anything exists there already.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Runs `program` (an absolute path; no search) with `args` (not including
// the program name), standard input empty, standard output and error
// captured together in `output`. True when it ran and ended; `exitCode`
// says how. On Windows this build runs no programs and says why in `output`.
bool RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& output,
                int& exitCode);
