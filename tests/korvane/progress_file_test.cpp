// Where the progress file lives: a directory private to the user, never one planted by another.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "korvane/platform/progress_writer.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

class ProgressFile : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("korvane-progress-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::permissions(root_, fs::perms::owner_all);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        old_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        fs::remove_all(root_);
    }
    fs::path root_;
    std::optional<std::string> old_;
};

TEST_F(ProgressFile, LivesInAPrivateDirectoryUnderTheRuntimeDirectory) {
    const fs::path path = progressFilePath();
    EXPECT_EQ(path, root_ / "korvane" / "ovrin_tmp_best.dat");
    struct stat st {};
    ASSERT_EQ(::lstat(path.parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ProgressFile, FallsBackToTheTemporaryDirectoryWithoutAUsableRuntimeDirectory) {
    for (const char* runtime : {"", "relative/dir", "/nonexistent/korvane-test"}) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        const fs::path path = progressFilePath();
        EXPECT_EQ(path.parent_path(),
                  fs::temp_directory_path() / ("korvane-" + std::to_string(::getuid())))
            << runtime;
    }
}

TEST_F(ProgressFile, RefusesAPlantedLinkOrAnOpenDirectory) {
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, root_ / "korvane");
    EXPECT_THROW(progressFilePath(), Error);
    EXPECT_FALSE(writeProgressFile(RowVectorXd::Ones(3)));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    fs::remove(root_ / "korvane");
    fs::create_directories(root_ / "korvane");
    fs::permissions(root_ / "korvane", fs::perms::all);
    EXPECT_THROW(progressFilePath(), Error);
}

TEST_F(ProgressFile, AWriteHoldsExactlyTheValuesAsNativeDoubles) {
    const RowVectorXd map = (RowVectorXd(3) << 1.5, -2.25, 4.0).finished();
    ASSERT_TRUE(writeProgressFile(map));
    std::ifstream in(progressFilePath(), std::ios::binary);
    double values[4] = {};
    in.read(reinterpret_cast<char*>(values), sizeof values);
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(3 * sizeof(double)));
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.25);
    EXPECT_EQ(values[2], 4.0);
    // Nothing else is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "korvane"), fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace korvane::test
