// Shared fixture of the drop-file tests: a clean platform and session, and a
// scratch directory mapped as drive C: for the files a test writes.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "door/dropfile/session.h"
#include "door/dropfile/session_testing.h"
#include "platform/dos/program.h"
#include "platform/local/screen.h"
#include "support/test_support.h"

using namespace tamlex::platform::dos;
using namespace tamlex::platform::local;
using namespace tamlex::dropfile;

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamlex-drop-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ResetModules();
  }
  // Every module back to its start through the reset registry, and the scratch
  // directory drive C: again; SetUp runs it, and a table before each case.
  void ResetModules() {
    ResetAll();
    EnvOverride("TAMLEX_DRIVE_C", dir_.string());
  }
  // Every module clean and the session as the door start-up leaves it before
  // the drop file.
  void StartSession() {
    ResetModules();
    SessionState().dropFileKind = kDoorSys;
    SessionState().dropFilePath = "C:\\NODE1\\";
    SessionState().lockedSpeed = 9600;
    SessionState().connectSpeed = 1234;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Writes a file under the scratch directory, creating its folders.
  void WriteFile(const std::string& relative, const std::string& bytes) {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // Row r of the local screen without its trailing blanks.
  static std::string Row(int r) {
    std::string s = ScreenRowText(r);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  std::filesystem::path dir_;
};
