#pragma once
// Files beside the installer's program: the INI files it reads and the one it writes.
#include <string>

namespace installer {

// The folder that holds the program's file, without a trailing '/'.
std::string ProgramFolder();

// name in the program's folder.
std::string FileBesideProgram(const std::string& name);

// The program's own INI file: the program's file with its extension replaced by ".ini"
// (TolmInstall.exe and TolmInstall both give TolmInstall.ini). The only file the installer
// writes its settings to.
std::string ProgramIniFile();

}  // namespace installer
