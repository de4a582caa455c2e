// The step that writes the demo BBS for `make demo` (tools/demo-bbs.cmake, run as
// the demo-bbs and demo-reset targets run it) against a directory of its own: a
// demo the sysop has edited keeps its edits, missing files come back, and the
// reset writes everything afresh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pty_session.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DemoBbsStep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tamlex_demo_step_" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the step into the test's directory; true when it succeeded.
  bool Run(bool reset) const {
    const std::string cmd = std::string(TAMLEX_CMAKE_COMMAND) + " -DSRC=" + pristine_.string() +
                            " -DDST=" + dir_.string() + (reset ? " -DRESET=ON" : "") + " -P " +
                            TAMLEX_SOURCE_DIR + "/tools/demo-bbs.cmake >/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  // Every file of the pristine demo is in the directory as it is there.
  void ExpectPristine() const {
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(pristine_)) {
      SCOPED_TRACE(e.path().filename().string());
      ++files;
      ASSERT_TRUE(fs::exists(dir_ / e.path().filename()));
      EXPECT_EQ(Contents(dir_ / e.path().filename()), Contents(e.path()));
    }
    EXPECT_GE(files, 6u);
  }

  fs::path pristine_ = BinaryPath("demo-pristine");
  fs::path dir_;
};

TEST_F(DemoBbsStep, KeepsWhatTheSysopChangedAndResetWritesItAfresh) {
  ASSERT_TRUE(Run(false));
  ExpectPristine();

  // The sysop edits the configuration and a user, deletes the drop file and
  // leaves a screen file renamed the way a DOS tool writes it.
  ASSERT_EQ(std::system((BinaryPath("tamlex-setup") + " " + (dir_ / "Tamlex.CFG").string() +
                         " SysopName='Marker Sysop' >/dev/null")
                            .c_str()),
            0);
  const std::string config = Contents(dir_ / "Tamlex.CFG");
  ASSERT_NE(config, Contents(pristine_ / "Tamlex.CFG"));
  {
    std::fstream users(dir_ / "USERS.BBS", std::ios::binary | std::ios::in | std::ios::out);
    users.seekp(1);
    users.write("MARKER", 6);
  }
  const std::string users = Contents(dir_ / "USERS.BBS");
  fs::remove(dir_ / "DOOR.SYS");
  fs::rename(dir_ / "Screen.dat", dir_ / "SCREEN.DAT");
  std::ofstream(dir_ / "TAMLEX.LOG") << "a log line\r\n";

  ASSERT_TRUE(Run(false));
  EXPECT_EQ(Contents(dir_ / "Tamlex.CFG"), config);
  EXPECT_EQ(Contents(dir_ / "USERS.BBS"), users);
  EXPECT_EQ(Contents(dir_ / "DOOR.SYS"), Contents(pristine_ / "DOOR.SYS"));
  EXPECT_FALSE(fs::exists(dir_ / "Screen.dat"));  // SCREEN.DAT is the same file to the door
  EXPECT_TRUE(fs::exists(dir_ / "TAMLEX.LOG"));

  ASSERT_TRUE(Run(true));
  ExpectPristine();
  EXPECT_FALSE(fs::exists(dir_ / "SCREEN.DAT"));
  EXPECT_FALSE(fs::exists(dir_ / "TAMLEX.LOG"));
}

TEST_F(DemoBbsStep, RefusesAMissingPristineDemo) {
  pristine_ = dir_ / "absent";
  EXPECT_FALSE(Run(false));
  EXPECT_FALSE(fs::exists(dir_));
}

}  // namespace
