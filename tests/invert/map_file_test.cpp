// Map files: what reads, what is refused with which place, and writing back.
#include "map_files/map_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "map_files/input_error.h"

#include "param_names.h"

namespace map_files {
namespace {

struct Readable {
    const char* text;
    std::vector<double> cells;  // in the cell order
};

void PrintTo(const Readable& r, std::ostream* os) {
    *os << invert::plainName(r.text);
}

class ReadsAMap : public ::testing::TestWithParam<Readable> {};

TEST_P(ReadsAMap, RowByRowFromTheTopLeft) {
    std::istringstream in(GetParam().text);
    const PermittivityMap map = parseMap(in, "m.txt");
    EXPECT_EQ(map.n, 2);
    EXPECT_EQ(map.cells, GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(
    Separators, ReadsAMap,
    ::testing::Values(Readable{"1,2\n3,4\n", {1, 2, 3, 4}}, Readable{"1 2\n3\t4", {1, 2, 3, 4}},
                      Readable{" 1 , 2 \r\n3,  4\r\n", {1, 2, 3, 4}},
                      Readable{"\n1.5 2e0\n  \n+3 0.25\n\n", {1.5, 2, 3, 0.25}}));

// Complex cells eps' - j eps'': the loss is eps'', for every cell once one is complex.
struct Lossy {
    const char* text;
    std::vector<double> cells, loss;
};

void PrintTo(const Lossy& l, std::ostream* os) {
    *os << invert::plainName(l.text);
}

class ReadsALossyMap : public ::testing::TestWithParam<Lossy> {};

TEST_P(ReadsALossyMap, WithTheLossOfEveryCell) {
    std::istringstream in(GetParam().text);
    const PermittivityMap map = parseMap(in, "m.txt");
    EXPECT_EQ(map.cells, GetParam().cells);
    EXPECT_EQ(map.loss, GetParam().loss);
}

INSTANTIATE_TEST_SUITE_P(
    ComplexCells, ReadsALossyMap,
    ::testing::Values(Lossy{"1,2.5-0.8j\n3,4\n", {1, 2.5, 3, 4}, {0, 0.8, 0, 0}},
                      Lossy{"1.5e0-2e-1j 2-0j\n+3-1e+1j 4\n", {1.5, 2, 3, 4}, {0.2, 0, 10, 0}},
                      Lossy{"1,2\n3,4\n", {1, 2, 3, 4}, {}}));

TEST(MapFile, AConductivityMapTakesZeroButNotANegativeOrComplexValue) {
    std::istringstream good("0,0.05\n1e-3,0\n");
    EXPECT_EQ(parseMap(good, "s.txt", MapKind::conductivity).cells,
              (std::vector<double>{0, 0.05, 1e-3, 0}));
    std::istringstream negative("0,-0.05\n0,0\n");
    EXPECT_THROW(parseMap(negative, "s.txt", MapKind::conductivity), InputError);
    std::istringstream complex("0,1-1j\n0,0\n");
    EXPECT_THROW(parseMap(complex, "s.txt", MapKind::conductivity), InputError);
}

struct Refused {
    const char* text;
    const char* message;
};

void PrintTo(const Refused& r, std::ostream* os) {
    *os << invert::plainName(r.message);
}

class RefusesAMap : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusesAMap, NamingTheFileLineAndColumn) {
    std::istringstream in(GetParam().text);
    try {
        parseMap(in, "m.txt");
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusesAMap,
    ::testing::Values(
        Refused{"1,2\n3,4,5\n", "m.txt:2:5: expected 2 numbers as on the first row, found 3"},
        Refused{"1,2\n3\n", "m.txt:2:2: expected 2 numbers as on the first row, found 1"},
        Refused{"1,2\n3,4\n5,6\n",
                "m.txt:3:1: expected 2 rows for 2 numbers per row; this is one more"},
        Refused{"1,2\n", "m.txt:2:1: expected 2 rows for 2 numbers per row, found 1"},
        Refused{"1,2\n3,four\n", "m.txt:2:3: 'four' is not a number"},
        Refused{"1,2\n3,4x\n", "m.txt:2:3: '4x' is not a number"},
        Refused{"inf,2\n3,4\n", "m.txt:1:1: 'inf' is not a finite number"},
        Refused{"1,2\n3, nan\n", "m.txt:2:4: 'nan' is not a finite number"},
        Refused{"1,2\n3,1e999\n", "m.txt:2:3: '1e999' is out of the range of a double"},
        Refused{"1,0\n3,4\n", "m.txt:1:3: '0' is not a relative permittivity (it must be above 0)"},
        Refused{"1,,2\n", "m.txt:1:3: a number is missing before ','"},
        Refused{",1\n", "m.txt:1:1: a number is missing before ','"},
        Refused{"1,2.5+0.8j\n3,4\n",
                "m.txt:1:3: '2.5+0.8j' has a positive imaginary part: a passive cell's is at "
                "most 0 (eps' - j eps'')"},
        Refused{"1,2.5-xj\n3,4\n", "m.txt:1:3: '2.5-xj' is not a number"},
        Refused{"1,-0.8j\n3,4\n", "m.txt:1:3: '-0.8j' is not a number"},
        Refused{"1,0-1j\n3,4\n",
                "m.txt:1:3: '0-1j' is not a relative permittivity (it must be above 0)"},
        Refused{"1,2,\n", "m.txt:1:4: a number is missing after ','"},
        Refused{"\n  \n", "m.txt:3:1: the map holds no numbers"},
        Refused{"\x7f"
                "ELF\x02\x01\x1b[2J\n",
                "m.txt:1:1: '\\x7fELF\\x02\\x01\\x1b[2J' is not a number"},
        Refused{"1,2\n3,\xc3\xa9\n", "m.txt:2:3: '\\xc3\\xa9' is not a number"},
        Refused{"1,2\n3,4\\5\n", "m.txt:2:3: '4\\x5c5' is not a number"},
        Refused{"0123456789012345678901234567890123456789x\n",
                "m.txt:1:1: '0123456789012345678901234567890123456789'... is not a number"}));

TEST(MapFile, AMissingFileIsNamedWithTheReason) {
    try {
        readMapFile("/nonexistent/map.txt");
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "/nonexistent/map.txt: cannot be read: No such file or directory");
    }
}

TEST(MapFile, AWrittenMapReadsBackToTheSameDoubles) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("korvane-map-" + std::to_string(::getpid()) + ".txt");
    const PermittivityMap map{2, {1.0 / 3.0, 2.0, 1e-300, 3.9999999999999996}};
    writeMapFile(path, map);
    const PermittivityMap back = readMapFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(back.n, 2);
    EXPECT_EQ(back.cells, map.cells);
}

TEST(MapFile, TheDefaultObjectIsTheMiddleOfTheWorkbenchsMesh) {
    const PermittivityMap map = defaultObject();
    ASSERT_EQ(map.n, 4);
    EXPECT_EQ(map.at(1, 1), 2.0);
    EXPECT_EQ(map.at(2, 2), 2.0);
    EXPECT_EQ(map.at(0, 1), 1.0);
    EXPECT_EQ(map.at(3, 3), 1.0);
}

}  // namespace
}  // namespace map_files
