// The progress writer when its place is not what it should be: the write is refused, nothing
// outside the private directory changes and no temporary file is left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "fixtures.h"
#include "korvane/platform/progress_writer.h"

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

struct WriterRow {
    const char* name;
    // Plants something in the runtime directory root; returns false when the row cannot be
    // staged for this user.
    std::function<bool(const fs::path& root)> plant;
};

void PrintTo(const WriterRow& row, std::ostream* os) {
    *os << row.name;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgressWriterFault : public ::testing::TestWithParam<WriterRow> {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/korvane-writer-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        root_ = dir;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        old_ = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
    }
    void TearDown() override {
        if (old_) {
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.is_directory() && !entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
        fs::remove_all(root_);
    }
    fs::path root_;
    std::optional<std::string> old_;
};

TEST_P(ProgressWriterFault, RefusesTheWriteAndChangesNothing) {
    if (!GetParam().plant(root_)) {
        GTEST_SKIP() << "cannot be staged for this user";
    }
    const fs::path victim = root_ / "victim";
    const fs::path privateDir = root_ / "korvane";
    const std::string before = contentOf(victim);
    EXPECT_FALSE(writeProgressFile(RowVectorXd::Constant(4, 2.0)));
    EXPECT_EQ(contentOf(victim), before);
    if (fs::is_directory(privateDir) && !fs::is_symlink(privateDir)) {
        for (const auto& entry : fs::directory_iterator(privateDir)) {
            EXPECT_EQ(entry.path().filename().string().find(".dat."), std::string::npos)
                << "a temporary file is left: " << entry.path();
        }
    }
}

bool plantVictim(const fs::path& root) {
    std::ofstream(root / "victim") << "precious";
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Places, ProgressWriterFault,
    ::testing::Values(WriterRow{"AFileWhereThePrivateDirectoryGoes",
                                [](const fs::path& root) {
                                    plantVictim(root);
                                    fs::copy_file(root / "victim", root / "korvane");
                                    return true;
                                }},
                      WriterRow{"ALinkToAFileWhereThePrivateDirectoryGoes",
                                [](const fs::path& root) {
                                    plantVictim(root);
                                    fs::create_symlink(root / "victim", root / "korvane");
                                    return true;
                                }},
                      WriterRow{"ADirectoryWhereTheFileGoes",
                                [](const fs::path& root) {
                                    plantVictim(root);
                                    fs::create_directories(root / "korvane" / "ovrin_tmp_best.dat");
                                    fs::permissions(root / "korvane", fs::perms::owner_all);
                                    return true;
                                }},
                      WriterRow{"APrivateDirectoryThatCannotBeWritten",
                                [](const fs::path& root) {
                                    plantVictim(root);
                                    fs::create_directories(root / "korvane");
                                    fs::permissions(root / "korvane",
                                                    fs::perms::owner_read | fs::perms::owner_exec);
                                    return ::geteuid() != 0;  // the superuser writes there anyway
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::test
