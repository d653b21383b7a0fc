// Files in the laboratory layout: with their header or without it, the layout that they settle
// and what the user gives in its place, the calibration that undoes each transmitter's unknown
// factor, a file made from the series that inverts to its cylinder, bad files refused at their
// place, and the laboratory's own files when they are beside the project.
#include "invert/measurement_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "korvane/runs/measurement_inversion.h"
#include "map_files/input_error.h"
#include "tests/korvane/cylinder_series.h"

#include "param_names.h"

namespace invert {
namespace {

using korvane::cdouble;
using std::numbers::pi;

// A small laboratory, given in place of the file's layout: 4 line sources on 0.72 m, 8 receivers
// on 0.76 m.
const map_files::FresnelOverrides kSmall{4, 8, 0.72, 0.76};

// -(j/4) H0^(2)(k0 |r_r - r_t|), written out here.
cdouble incidentAt(int t, int r, double ghz) {
    const double k0 = 2 * pi * ghz * 1e9 / 299792458.0;
    const double at = 2 * pi * t / 4, ar = 2 * pi * r / 8;
    const double rho = std::hypot(0.76 * std::cos(ar) - 0.72 * std::cos(at),
                                  0.76 * std::sin(ar) - 0.72 * std::sin(at));
    return -(cdouble(0, 1) / 4.0) *
           cdouble(std::cyl_bessel_j(0.0, k0 * rho), -std::cyl_neumann(0.0, k0 * rho));
}

std::string row(int t, int r, double ghz, cdouble total, cdouble incident) {
    char text[256];
    std::snprintf(text, sizeof text, "%d %d %.17g %.17g %.17g %.17g %.17g\n", t, r, ghz,
                  total.real(), total.imag(), incident.real(), incident.imag());
    return text;
}

// A header as the laboratory's might read: text, a line of column titles, a line of numbers.
const std::string kFresnelHeader =
    "Institut Fresnel, Marseille: 2-D scattering measurements\n"
    "Target: one dielectric cylinder, radius 15 mm, eps 3 +/- 0.3, 30 mm off centre\n"
    "Polarisation: TM; time dependence exp(j omega t)\n"
    "Transmitters: line sources every 10 degrees on a circle of 0.72 m\n"
    "Receivers: every 5 degrees on a circle of 0.76 m, 60 to 300 degrees from the source\n"
    "Frequencies in GHz:\n"
    "1 2 3 4 5 6 7 8\n"
    "\n"
    "Columns: transmitter, receiver, frequency, total field, incident field\n"
    "Tx Rx Freq Re(Etot) Im(Etot) Re(Einc) Im(Einc)\n";

// Each transmitter and frequency measures through a factor 1 / c_tf of its own; the scattered
// field s(t, r, f) is made up. Receiver r + 1 of transmitter t + 1 is left out when r == t.
cdouble factor(int t, double ghz) {
    return std::polar(0.5 + 0.25 * t + 0.1 * ghz, 0.7 * t - 0.3 * ghz);
}
cdouble scattered(int t, int r, double ghz) {
    return {0.01 * (t + 1) - 0.002 * r, 0.003 * r * ghz};
}

TEST(FresnelFile, CalibrationRestoresTheScatteredFieldOfEachTransmitter) {
    std::string text = kFresnelHeader;
    for (const double ghz : {3.0, 1.5}) {
        for (int t = 0; t < 4; ++t) {
            for (int r = 0; r < 8; ++r) {
                if (r == t) {
                    continue;
                }
                const cdouble c = factor(t, ghz);
                text += row(t + 1, r + 1, ghz, (incidentAt(t, r, ghz) + scattered(t, r, ghz)) / c,
                            incidentAt(t, r, ghz) / c);
            }
        }
    }
    const korvane::Measurement m = invert::parseFresnel(text, "f.txt", kSmall);
    ASSERT_EQ(m.frequencies, (std::vector<double>{1.5e9, 3e9}));
    for (std::size_t f = 0; f < 2; ++f) {
        const double ghz = m.frequencies[f] / 1e9;
        for (int t = 0; t < 4; ++t) {
            for (int r = 0; r < 8; ++r) {
                EXPECT_EQ(m.measured[f](r, t), r != t);
                const cdouble expected = r == t ? 0.0 : scattered(t, r, ghz);
                EXPECT_LE(std::abs(m.fields[f](r, t) - expected), 1e-12) << t << " " << r;
            }
        }
    }
    EXPECT_NEAR(m.transmitters[1].x, 0.0, 1e-15);
    EXPECT_NEAR(m.transmitters[1].y, 0.72, 1e-15);
    EXPECT_NEAR(m.xr(2), 0.0, 1e-15);
    EXPECT_NEAR(m.yr(2), 0.76, 1e-15);
}

// The rows of a file in the laboratory layout at one frequency: each of `transmitters` with the
// receivers from 60 to 300 degrees away among `positions`, the fields made up (the incident never
// zero). Transmitter `without` (from 1) has no rows; with oneShort, transmitter 1 lacks the first
// of its receivers.
std::string laboratoryRows(int transmitters, int positions, int without = 0,
                           bool oneShort = false) {
    std::string text;
    for (int t = 0; t < transmitters; ++t) {
        bool firstOfTransmitter = true;
        for (int r = 0; r < positions; ++r) {
            const double apart =
                std::fmod(360.0 * r / positions - 360.0 * t / transmitters + 720.0, 360.0);
            if (t + 1 == without || apart < 60 - 1e-9 || apart > 300 + 1e-9) {
                continue;
            }
            const bool left = oneShort && t == 0 && firstOfTransmitter;
            firstOfTransmitter = false;
            if (!left) {
                text += row(t + 1, r + 1, 2.0, {0.01 * t - 0.003 * r, 0.2},
                            {1.0 + 0.001 * r, -0.5 + 0.01 * t});
            }
        }
    }
    return text;
}

// The same rows, each line ended by a carriage return and a line feed.
std::string withCrLf(const std::string& text) {
    std::string crlf;
    for (const char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return crlf;
}

struct BadFresnelFile {
    const char* name;
    std::string text;
    const char* message;
    map_files::FresnelOverrides given = kSmall;
};

void PrintTo(const BadFresnelFile& b, std::ostream* os) {
    *os << b.name;
}

class RefusesAFresnelFile : public ::testing::TestWithParam<BadFresnelFile> {};

TEST_P(RefusesAFresnelFile, AtItsPlace) {
    try {
        invert::parseFresnel(GetParam().text, "f.txt", GetParam().given);
        FAIL() << "accepted";
    } catch (const map_files::InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

const std::string kGoodRow = "1 3 3 0.1 0.2 0.3 0.4\n";

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusesAFresnelFile,
    ::testing::Values(
        // The header is 10 lines or none; a short one is not taken for rows, a long one not for
        // a header with rows in it.
        BadFresnelFile{"ShortHeader", "Target: two cylinders\nTM\n" + kGoodRow,
                       "f.txt:3:1: expected 10 header lines before the rows (or none), found 2"},
        BadFresnelFile{"LongHeader", kFresnelHeader + "Frequencies: 8\nColumns: 7\n" + kGoodRow,
                       "f.txt:11:1: expected 10 header lines before the rows (or none), found 12"},
        // A first line that only looks like a row is the file's damaged first row: no header
        // stands before it, or only one of such lines.
        BadFresnelFile{
            "FirstRowOfSixNumbers", "1 2 3 0.1 0.2 0.3\n" + kGoodRow,
            "f.txt:1:18: expected 7 numbers (transmitter, receiver, frequency in GHz, total and "
            "incident field), found 6; without a 10-line header before it, this is the file's "
            "first row"},
        BadFresnelFile{"FirstRowWithAWord", "1 2 3 0.1 x 0.3 0.4\n" + kGoodRow,
                       "f.txt:1:11: 'x' is not a number; without a 10-line header before it, "
                       "this is the file's first row"},
        BadFresnelFile{
            "TenLinesOfNumbersAreNoHeader", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n" + kGoodRow,
            "f.txt:1:2: expected 7 numbers (transmitter, receiver, frequency in GHz, total and "
            "incident field), found 1; without a 10-line header before it, this is the file's "
            "first row"},
        BadFresnelFile{
            "FirstRowAfterTheHeaderTruncated", kFresnelHeader + "1 2 3 0.1 0.2 0.3\n" + kGoodRow,
            "f.txt:11:18: expected 7 numbers (transmitter, receiver, frequency in GHz, total and "
            "incident field), found 6; after the 10-line header, this is the file's first row"},
        BadFresnelFile{
            "LaterRowTruncated", kFresnelHeader + kGoodRow + "1 2 3 0.1 0.2 0.3\n",
            "f.txt:12:18: expected 7 numbers (transmitter, receiver, frequency in GHz, total "
            "and incident field), found 6"},
        BadFresnelFile{"NoRows", kFresnelHeader + "\n",
                       "f.txt: the file holds no rows after its header"},
        BadFresnelFile{"Empty", "\n\n",
                       "f.txt: the file holds no rows of 7 numbers (transmitter, receiver, "
                       "frequency in GHz, total and incident field)"},
        BadFresnelFile{"TextOnly", "Target: none\nno measurement\n",
                       "f.txt: the file holds no rows of 7 numbers (transmitter, receiver, "
                       "frequency in GHz, total and incident field)"},
        BadFresnelFile{"TransmitterOutOfRange", kFresnelHeader + "5 2 3 0.1 0.2 0.3 0.4\n",
                       "f.txt:11:1: '5' is not a transmitter from 1 to 4"},
        BadFresnelFile{"ReceiverZero", kFresnelHeader + "1 0 3 0.1 0.2 0.3 0.4\n",
                       "f.txt:11:3: '0' is not a receiver from 1 to 8"},
        BadFresnelFile{"ReceiverAboveAnyCount",
                       "1 10001 3 0.1 0.2 0.3 0.4\n",
                       "f.txt:1:3: '10001' is not a receiver from 1 to 10000",
                       {}},
        BadFresnelFile{"FrequencyNegative", kFresnelHeader + "1 2 -3 0.1 0.2 0.3 0.4\n",
                       "f.txt:11:5: '-3' is not a frequency above 0"},
        BadFresnelFile{"ValueNotFinite", kFresnelHeader + "1 2 3 0.1 nan 0.3 0.4\n",
                       "f.txt:11:11: 'nan' is not a finite number"},
        BadFresnelFile{"Word", kFresnelHeader + kGoodRow + "1 2 3 0.1 x 0.3 0.4\n",
                       "f.txt:12:11: 'x' is not a number"},
        BadFresnelFile{"Duplicate",
                       kFresnelHeader + "1 2 3 0.1 0.2 0.3 0.4\n1 2 3 0.5 0.2 0.3 0.4\n",
                       "f.txt:12:1: transmitter 1, receiver 2 at 3 GHz is given twice"},
        BadFresnelFile{"ZeroIncident", kFresnelHeader + "1 5 3 0.1 0.2 0 0\n",
                       "f.txt: at 3 GHz, transmitter 1: the measured incident field is zero at "
                       "the receiver facing it (5), so it cannot be calibrated"},
        BadFresnelFile{"NoFacingReceiver", kFresnelHeader + "1 4 3 0.1 0.2 0.3 0.4\n",
                       "f.txt: at 3 GHz, transmitter 1: no receiver that measured it faces it "
                       "(within 10 degrees), so it cannot be calibrated at the facing receiver; "
                       "calibrate by least squares"},
        // A receiver above 360 fits neither campaign: the first row of the highest is named.
        BadFresnelFile{"FitsNeitherLayout",
                       "1 300 3 0.1 0.2 0.3 0.4\n1 361 3 0.1 0.2 0.3 0.4\n",
                       "f.txt:2:3: receiver 361 fits neither of the laboratory's layouts "
                       "(receivers up to 72 in 2001, up to 360 in 2005)",
                       {}},
        BadFresnelFile{"FitsNeitherWithoutTheRadii",
                       "1 300 3 0.1 0.2 0.3 0.4\n1 361 3 0.1 0.2 0.3 0.4\n",
                       "f.txt:2:3: receiver 361 fits neither of the laboratory's layouts "
                       "(receivers up to 72 in 2001, up to 360 in 2005)",
                       {std::nullopt, 400, std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// The values of two readings of one measurement are the same, value by value.
void expectTheSameFile(const map_files::FresnelFile& read, const map_files::FresnelFile& expected) {
    EXPECT_EQ(read.measurement.frequencies, expected.measurement.frequencies);
    EXPECT_EQ(read.measurement.xr, expected.measurement.xr);
    EXPECT_EQ(read.measurement.yr, expected.measurement.yr);
    ASSERT_EQ(read.measurement.transmitters.size(), expected.measurement.transmitters.size());
    for (std::size_t t = 0; t < read.measurement.transmitters.size(); ++t) {
        EXPECT_EQ(read.measurement.transmitters[t].x, expected.measurement.transmitters[t].x);
        EXPECT_EQ(read.measurement.transmitters[t].y, expected.measurement.transmitters[t].y);
    }
    ASSERT_EQ(read.measurement.values.size(), expected.measurement.values.size());
    for (std::size_t k = 0; k < read.measurement.values.size(); ++k) {
        const KorvaneMeasuredValue& a = read.measurement.values[k];
        const KorvaneMeasuredValue& b = expected.measurement.values[k];
        EXPECT_TRUE(a.frequency == b.frequency && a.transmitter == b.transmitter &&
                    a.receiver == b.receiver && a.re == b.re && a.im == b.im &&
                    a.incidentRe == b.incidentRe && a.incidentIm == b.incidentIm)
            << "value " << k;
    }
    EXPECT_EQ(map_files::layoutLine(read), map_files::layoutLine(expected));
}

// One measurement as its copies spell it: with the header and without it, with carriage
// returns, blank lines after the header.
struct Spelling {
    const char* name;
    std::string text;
    bool header;
};

void PrintTo(const Spelling& s, std::ostream* os) {
    *os << s.name;
}

class OneMeasurement : public ::testing::TestWithParam<Spelling> {};

const std::string kTwelveTransmitters = laboratoryRows(12, 72);

TEST_P(OneMeasurement, WithItsHeaderOrWithout) {
    const map_files::FresnelFile expected = map_files::parseFresnel(kTwelveTransmitters, "f.txt");
    const map_files::FresnelFile read = map_files::parseFresnel(GetParam().text, "f.txt");
    EXPECT_EQ(read.header, GetParam().header);
    EXPECT_EQ(read.measurement.values.size(), 12u * 49u);
    expectTheSameFile(read, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, OneMeasurement,
    ::testing::Values(
        Spelling{"WithoutHeader", kTwelveTransmitters, false},
        Spelling{"WithHeader", kFresnelHeader + kTwelveTransmitters, true},
        Spelling{"CrLfWithHeader", withCrLf(kFresnelHeader + kTwelveTransmitters), true},
        Spelling{"CrLfWithoutHeader", withCrLf(kTwelveTransmitters), false},
        Spelling{"BlankLinesAfterTheHeader", kFresnelHeader + "\n\n" + kTwelveTransmitters, true},
        Spelling{"BlankLineFirst", "\n" + kTwelveTransmitters, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The layout that a file settles, and the user's values over it.
struct LayoutCase {
    const char* name;
    std::string text;
    map_files::FresnelOverrides given;
    map_files::FresnelLayout layout;
    const char* line;  // as the runner prints it
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class FresnelLayoutOfAFile : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FresnelLayoutOfAFile, IsTheCampaignsOrTheUsers) {
    using std::numbers::pi;
    const map_files::FresnelFile file =
        map_files::parseFresnel(GetParam().text, "f.txt", GetParam().given);
    const map_files::FresnelLayout& expected = GetParam().layout;
    EXPECT_EQ(file.layout.transmitters, expected.transmitters);
    EXPECT_EQ(file.layout.receivers, expected.receivers);
    EXPECT_EQ(file.layout.txRadius, expected.txRadius);
    EXPECT_EQ(file.layout.rxRadius, expected.rxRadius);
    EXPECT_EQ(map_files::layoutLine(file), GetParam().line);
    // The second transmitter and receiver are a step round their circles.
    const map_files::MeasurementFile& m = file.measurement;
    ASSERT_EQ(m.transmitters.size(), static_cast<std::size_t>(expected.transmitters));
    ASSERT_EQ(m.xr.size(), static_cast<std::size_t>(expected.receivers));
    const double tx = 2 * pi / expected.transmitters, rx = 2 * pi / expected.receivers;
    EXPECT_NEAR(m.transmitters[1].x, expected.txRadius * std::cos(tx), 1e-12);
    EXPECT_NEAR(m.transmitters[1].y, expected.txRadius * std::sin(tx), 1e-12);
    EXPECT_NEAR(m.xr[1], expected.rxRadius * std::cos(rx), 1e-12);
    EXPECT_NEAR(m.yr[1], expected.rxRadius * std::sin(rx), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FresnelLayoutOfAFile,
    ::testing::Values(
        LayoutCase{"Campaign2001",
                   kFresnelHeader + laboratoryRows(36, 72),
                   {},
                   {36, 72, 0.72, 0.76},
                   "layout: 36 transmitters on 0.72 m, 72 receiver positions on 0.76 m, 49 "
                   "measured per transmitter"},
        LayoutCase{"Campaign2005EightTransmitters",
                   laboratoryRows(8, 360),
                   {},
                   {8, 360, 1.67, 1.67},
                   "layout: 8 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 241 "
                   "measured per transmitter"},
        LayoutCase{"Campaign2005EighteenTransmitters",
                   kFresnelHeader + laboratoryRows(18, 360),
                   {},
                   {18, 360, 1.67, 1.67},
                   "layout: 18 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 241 "
                   "measured per transmitter"},
        // The highest transmitter number is the count, whoever else has rows.
        LayoutCase{"ATransmitterWithoutRows",
                   laboratoryRows(12, 72, 5),
                   {},
                   {12, 72, 0.72, 0.76},
                   "layout: 12 transmitters on 0.72 m (11 in the file), 72 receiver positions on "
                   "0.76 m, 49 measured per transmitter"},
        LayoutCase{"AReceiverLess",
                   laboratoryRows(8, 360, 0, true),
                   {},
                   {8, 360, 1.67, 1.67},
                   "layout: 8 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 240 to "
                   "241 measured per transmitter"},
        LayoutCase{"TransmitterRadiusGiven",
                   laboratoryRows(8, 360),
                   {std::nullopt, std::nullopt, 1.5, std::nullopt},
                   {8, 360, 1.5, 1.67},
                   "layout: 8 transmitters on 1.5 m, 360 receiver positions on 1.67 m, 241 "
                   "measured per transmitter"},
        LayoutCase{"TransmittersGiven",
                   laboratoryRows(36, 72),
                   {72, std::nullopt, std::nullopt, std::nullopt},
                   {72, 72, 0.72, 0.76},
                   "layout: 72 transmitters on 0.72 m (36 in the file), 72 receiver positions on "
                   "0.76 m, 49 measured per transmitter"},
        LayoutCase{"ReceiversAndTheirRadiusGiven",
                   laboratoryRows(18, 360),
                   {std::nullopt, 720, std::nullopt, 1.7},
                   {18, 720, 1.67, 1.7},
                   "layout: 18 transmitters on 1.67 m, 720 receiver positions on 1.7 m, 241 "
                   "measured per transmitter"},
        LayoutCase{"FitsNeitherWithEverythingGiven",
                   laboratoryRows(4, 400),
                   {std::nullopt, 400, 1.2, 1.3},
                   {4, 400, 1.2, 1.3},
                   "layout: 4 transmitters on 1.2 m, 400 receiver positions on 1.3 m, 267 "
                   "measured per transmitter"}),
    [](const auto& info) { return std::string(info.param.name); });

// The laboratory's files, when they are beside the project: each is read whole, without a
// header, in its campaign's layout, and the 2001 files give the same measurement with a header.
const std::filesystem::path kSharedData =
    std::filesystem::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "data";

std::string wholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t filledLines(const std::string& text) {
    std::size_t count = 0;
    bool filled = false;
    for (const char c : text) {
        if (c == '\n') {
            count += filled ? 1 : 0;
            filled = false;
        } else if (c != ' ' && c != '\r' && c != '\t') {
            filled = true;
        }
    }
    return count + (filled ? 1 : 0);
}

TEST(FresnelFile, TheLaboratorysFilesOfBothCampaigns) {
    const std::filesystem::path campaign2001 = kSharedData / "fresnel-2001";
    const std::filesystem::path campaign2005 = kSharedData / "fresnel-2005" / "FoamDielExtTE.txt";
    if (!std::filesystem::is_directory(campaign2001) || !std::filesystem::exists(campaign2005)) {
        GTEST_SKIP() << "the laboratory's files are not in " << kSharedData.string()
                     << " (fresnel-2001/*.txt, fresnel-2005/FoamDielExtTE.txt)";
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(campaign2001)) {
        if (entry.path().extension() != ".txt") {
            continue;
        }
        ++files;
        const std::string text = wholeFile(entry.path());
        const map_files::FresnelFile file = map_files::parseFresnel(text, entry.path().string());
        EXPECT_FALSE(file.header) << entry.path();
        EXPECT_EQ(file.measurement.values.size(), filledLines(text)) << entry.path();
        EXPECT_EQ(file.measurement.values.size(), 36 * 49 * file.measurement.frequencies.size());
        EXPECT_EQ(map_files::layoutLine(file),
                  "layout: 36 transmitters on 0.72 m, 72 receiver positions on 0.76 m, 49 "
                  "measured per transmitter")
            << entry.path();
        expectTheSameFile(map_files::parseFresnel(kFresnelHeader + text, "with-header.txt"), file);
    }
    EXPECT_GT(files, 0);

    const std::string text = wholeFile(campaign2005);
    const map_files::FresnelFile file = map_files::parseFresnel(text, campaign2005.string());
    EXPECT_EQ(file.measurement.values.size(), filledLines(text));
    EXPECT_EQ(map_files::layoutLine(file),
              "layout: 8 transmitters on 1.67 m, 360 receiver positions on 1.67 m, 241 measured "
              "per transmitter");
    std::set<int> first;
    for (const KorvaneMeasuredValue& v : file.measurement.values) {
        if (v.transmitter == 0 && v.frequency == 0) {
            first.insert(v.receiver + 1);
        }
    }
    ASSERT_EQ(first.size(), 241u);
    EXPECT_EQ(*first.begin(), 61);
    EXPECT_EQ(*first.rbegin(), 301);
}

// The cells of eps' >= 2 of an n x n map over `side` (first row the top, y up) in 4-connected
// objects: each one's cell count, mean eps' and centroid (metres).
struct MapObject {
    int cells = 0;
    double eps = 0, x = 0, y = 0;
};

std::vector<MapObject> objectsOf(const korvane::VectorXd& map, int n, double side) {
    std::vector<int> label(map.size(), -1);
    std::vector<MapObject> objects;
    for (int start = 0; start < n * n; ++start) {
        if (map(start) < 2 || label[static_cast<std::size_t>(start)] >= 0) {
            continue;
        }
        MapObject o;
        std::vector<int> open{start};
        label[static_cast<std::size_t>(start)] = static_cast<int>(objects.size());
        while (!open.empty()) {
            const int c = open.back();
            open.pop_back();
            const int col = c % n, row = c / n;
            ++o.cells;
            o.eps += map(c);
            o.x += (col + 0.5) * side / n - side / 2;
            o.y += side / 2 - (row + 0.5) * side / n;
            for (const auto& [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int next = c + dc + dr * n;
                if (col + dc >= 0 && col + dc < n && row + dr >= 0 && row + dr < n &&
                    map(next) >= 2 && label[static_cast<std::size_t>(next)] < 0) {
                    label[static_cast<std::size_t>(next)] = static_cast<int>(objects.size());
                    open.push_back(next);
                }
            }
        }
        objects.push_back({o.cells, o.eps / o.cells, o.x / o.cells, o.y / o.cells});
    }
    return objects;
}

// The laboratory's plastic cylinders of 2001 (radius 15 mm, eps 3 +- 0.3; one about 30 mm off
// centre, or two 90 mm apart), by Gauss-Newton as the runner's default run inverts them, on a
// 32 x 32 mesh at 2, 3 and 4 GHz: each cylinder one object of the published permittivity and
// size in its place. The least-squares calibration, which these horns' patterns defeat, does not
// find them so.
struct RealCylinders {
    const char* file;
    int calibration;
    bool found;
};

void PrintTo(const RealCylinders& c, std::ostream* os) {
    *os << c.file << (c.calibration == KORVANE_CALIBRATION_FACING ? " facing" : " least squares");
}

class LaboratoryCylinders : public ::testing::TestWithParam<RealCylinders> {};

TEST_P(LaboratoryCylinders, ComeBackWhereAndAsThePapersGiveThem) {
    const std::filesystem::path path = kSharedData / "fresnel-2001" / GetParam().file;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path.string() << " is not there: the laboratory's files are not beside "
                     << "the project";
    }
    const bool twin = std::string(GetParam().file).starts_with("twodiel");
    map_files::MeasurementFile file = map_files::readFresnelFile(path.string()).measurement;
    file.calibration = GetParam().calibration;
    const korvane::Measurement m =
        korvane::withFrequencies(invert::measurementOf(file, path.string()), {2e9, 3e9, 4e9});
    const korvane::MeasurementRun run{.n = 32, .side = 0.15, .iterations = 5};
    const std::vector<MapObject> objects =
        objectsOf(korvane::invertMeasurement(m, run).eps, 32, 0.15);
    const double cellArea = 0.15 / 32 * 0.15 / 32;
    const auto published = [&] {
        if (objects.size() != (twin ? 2u : 1u)) {
            return false;
        }
        for (const MapObject& o : objects) {
            if (o.eps < 2.6 || o.eps > 3.4 || o.cells * cellArea < 450e-6 ||
                o.cells * cellArea > 1000e-6) {
                return false;
            }
        }
        const double apart =
            twin ? std::hypot(objects[0].x - objects[1].x, objects[0].y - objects[1].y)
                 : std::hypot(objects[0].x, objects[0].y);
        return twin ? apart > 0.084 && apart < 0.096 : apart > 0.024 && apart < 0.036;
    };
    EXPECT_EQ(published(), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LaboratoryCylinders,
    ::testing::Values(RealCylinders{"dielTM_dec8f.txt", KORVANE_CALIBRATION_FACING, true},
                      RealCylinders{"twodielTM_8f.txt", KORVANE_CALIBRATION_FACING, true},
                      RealCylinders{"dielTM_dec8f.txt", KORVANE_CALIBRATION_LEAST_SQUARES, false},
                      RealCylinders{"twodielTM_8f.txt", KORVANE_CALIBRATION_LEAST_SQUARES, false}),
    [](const auto& info) {
        return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')) +
               (info.param.calibration == KORVANE_CALIBRATION_FACING ? "Facing" : "LeastSquares");
    });

// The laboratory's TE file of 2005, a plastic cylinder (diameter 31 mm, eps 3 +- 0.3) beside a
// foam one (diameter 80 mm at the centre, eps 1.45 +- 0.15), taken as TE by its name and
// calibrated against E_theta: MR-CSI at 2 to 6 GHz on 32 x 32 cells, 100 iterations a frequency,
// finds one object of eps' >= 2 against the foam's side (its centroid (-51, -2) mm when written,
// 55.5 mm from the centre where it touches the foam), the foam at 1.3 to 1.6 and nothing above
// 1.25 farther than 10 mm from both.
TEST(LaboratoryTeFile, MrCsiFindsThePlasticBesideTheFoam) {
    const std::filesystem::path path = kSharedData / "fresnel-2005" / "FoamDielExtTE.txt";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path.string() << " is not there: the laboratory's files are not beside "
                     << "the project";
    }
    map_files::MeasurementFile file = map_files::readFresnelFile(path.string()).measurement;
    file.calibration = KORVANE_CALIBRATION_FACING;
    file.polarisation = KORVANE_POLARISATION_TE;
    const korvane::Measurement m = korvane::withFrequencies(
        invert::measurementOf(file, path.string()), {2e9, 3e9, 4e9, 5e9, 6e9});
    const int n = 32;
    const double side = 0.15;
    const korvane::VectorXd eps =
        korvane::invertMeasurement(
            m, {.method = korvane::Method::mrCsi, .n = n, .side = side, .iterations = 100})
            .eps;
    const std::vector<MapObject> objects = objectsOf(eps, n, side);
    ASSERT_EQ(objects.size(), 1u);
    const MapObject& plastic = objects.front();
    EXPECT_NEAR(plastic.x, -0.0555, 0.006);
    EXPECT_NEAR(plastic.y, 0.0, 0.006);
    double foam = 0, away = 0;
    int foamCells = 0;
    for (int c = 0; c < n * n; ++c) {
        const double x = (c % n + 0.5) * side / n - side / 2;
        const double y = side / 2 - (c / n + 0.5) * side / n;
        const double fromFoam = std::hypot(x, y), fromPlastic = std::hypot(x + 0.0555, y);
        if (fromFoam < 0.04 && fromPlastic > 0.0155) {
            foam += eps(c);
            ++foamCells;
        } else if (fromFoam > 0.05 && fromPlastic > 0.0255) {
            away = std::max(away, eps(c));
        }
    }
    EXPECT_GT(foam / foamCells, 1.3);
    EXPECT_LT(foam / foamCells, 1.6);
    EXPECT_LE(away, 1.25);
}

// A cylinder of 2.5, radius 20 mm, at (15, -10) mm in a domain of 0.15 m: the series' field at 4
// and 6 GHz in the laboratory layout (12 sources, 24 receivers of which those from 60 to 300
// degrees away measured), each transmitter and frequency through an unknown factor.
std::string fresnelFileOfTheSeries(const korvane::cylinder::Cylinder& disc,
                                   const std::vector<double>& gigahertz = {4.0, 6.0}) {
    std::string text = kFresnelHeader;
    for (const double ghz : gigahertz) {
        const double k0 = 2 * pi * ghz * 1e9 / 299792458.0;
        for (int t = 0; t < 12; ++t) {
            const double at = 2 * pi * t / 12;
            const korvane::Transmitter tx{korvane::Source::lineSource, at, 0.72 * std::cos(at),
                                          0.72 * std::sin(at)};
            const Eigen::VectorXcd s = korvane::cylinder::scatteredCoefficients(k0, {disc}, tx);
            for (int r = 0; r < 24; ++r) {
                const int apart = (15 * r - 30 * t + 720) % 360;
                if (apart < 60 || apart > 300) {
                    continue;
                }
                const double ar = 2 * pi * r / 24;
                const double x = 0.76 * std::cos(ar), y = 0.76 * std::sin(ar);
                const cdouble u = korvane::incidentField(tx, k0, x, y);
                const cdouble e = korvane::cylinder::fieldOf(s, k0, {disc}, x, y);
                const cdouble c = factor(t, ghz);
                text += row(t + 1, r + 1, ghz, (u + e) / c, u / c);
            }
        }
    }
    return text;
}

// A reconstruction on n x n cells of the domain finds the disc: its weighted centre within
// 1.5 mm, no cell above 1.3 farther than 5 mm from it, its mean eps' within epsTolerance.
void expectTheDisc(const korvane::VectorXd& eps, const korvane::cylinder::Cylinder& disc,
                   double epsTolerance, korvane::Index n = 24) {
    ASSERT_EQ(eps.size(), n * n);
    const double cell = 0.15 / static_cast<double>(n);
    double sx = 0, sy = 0, weight = 0, inside = 0;
    int insideCells = 0;
    for (korvane::Index c = 0; c < eps.size(); ++c) {
        const double x = -0.075 + (static_cast<double>(c % n) + 0.5) * cell;
        const double y = 0.075 - (static_cast<double>(c / n) + 0.5) * cell;
        const double r = std::hypot(x - disc.cx, y - disc.cy);
        if (eps(c) > 1.3) {
            sx += x * (eps(c) - 1);
            sy += y * (eps(c) - 1);
            weight += eps(c) - 1;
            EXPECT_LE(r, disc.radius + 0.005) << "cell " << c;
        }
        if (r < disc.radius - cell) {
            inside += eps(c);
            ++insideCells;
        }
    }
    ASSERT_GT(weight, 0);
    EXPECT_LE(std::hypot(sx / weight - disc.cx, sy / weight - disc.cy), 0.0015);
    EXPECT_NEAR(inside / insideCells, disc.eps.real(), epsTolerance * disc.eps.real());
}

// Gauss-Newton, and MR-CSI hopping from 4 to 6 GHz, find the disc of a file of the series; so does
// the linear sampling method's indicator, at one frequency and at both.
TEST(FresnelFile, AFileOfTheSeriesInvertsToItsCylinder) {
    const map_files::FresnelOverrides layout{12, 24, 0.72, 0.76};
    const korvane::cylinder::Cylinder disc{2.5, 0.02, 0.015, -0.01};
    const korvane::Measurement m =
        invert::parseFresnel(fresnelFileOfTheSeries(disc), "f.txt", layout);
    korvane::MeasurementRun run;
    run.n = 24;
    run.side = 0.15;
    run.iterations = 8;
    const korvane::MeasurementResult result = korvane::invertMeasurement(m, run);
    expectTheDisc(result.eps, disc, 0.05);
    for (const double misfit : result.misfits) {
        EXPECT_LE(misfit, 0.1);
    }
    korvane::MeasurementRun mrCsi = run;
    mrCsi.method = korvane::Method::mrCsi;
    mrCsi.iterations = 200;
    std::vector<std::size_t> frequencies;
    mrCsi.onFrequency = [&](std::size_t f) { frequencies.push_back(f); };
    const korvane::MeasurementResult contrast = korvane::invertMeasurement(m, mrCsi);
    expectTheDisc(contrast.eps, disc, 0.1);
    EXPECT_EQ(frequencies, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(contrast.iterations, 400);
    ASSERT_EQ(contrast.misfits.size(), 2u);
    EXPECT_LE(contrast.misfits[1], 0.1);
    // The linear sampling method at 6 GHz, and at both frequencies combined: the indicator's mean
    // in the disc is more than twice its mean far from it. Backpropagation takes one frequency.
    const auto inDiscToFar = [](const korvane::VectorXd& indicator) {
        double inDisc = 0, far = 0;
        int inCells = 0, farCells = 0;
        for (korvane::Index c = 0; c < indicator.size(); ++c) {
            const double x = -0.075 + (static_cast<double>(c % 24) + 0.5) * 0.15 / 24;
            const double y = 0.075 - (static_cast<double>(c / 24) + 0.5) * 0.15 / 24;
            const double r = std::hypot(x - 0.015, y + 0.01);
            inDisc += r < 0.015 ? indicator(c) : 0.0;
            inCells += r < 0.015 ? 1 : 0;
            far += r > 0.05 ? indicator(c) : 0.0;
            farCells += r > 0.05 ? 1 : 0;
        }
        return (inDisc / inCells) / (far / farCells);
    };
    EXPECT_GT(inDiscToFar(korvane::imageMeasurement(korvane::withFrequencies(m, {6e9}), run, true)),
              2);
    EXPECT_GT(inDiscToFar(korvane::imageMeasurement(m, run, true)), 2);
    EXPECT_THROW(korvane::imageMeasurement(m, run, false), korvane::Error);
}

// From a file of 2 and 6 GHz the hop inverts 2 GHz on the 21 x 21 mesh that its wavelength needs
// (10 cells per wavelength in eps 4), then 6 GHz on the run's own 24 x 24: every map it reports,
// and the result, is on the run's mesh, and the result finds the disc.
TEST(FresnelFile, AHopsCoarserLowFrequencyReportsItsMapsOnTheRunsMesh) {
    const map_files::FresnelOverrides layout{12, 24, 0.72, 0.76};
    const korvane::cylinder::Cylinder disc{2.5, 0.02, 0.015, -0.01};
    const korvane::Measurement m =
        invert::parseFresnel(fresnelFileOfTheSeries(disc, {2.0, 6.0}), "f.txt", layout);
    korvane::MeasurementRun run;
    run.n = 24;
    run.side = 0.15;
    run.iterations = 8;
    std::vector<korvane::Index> sizes;
    run.onIteration = [&](const korvane::IterationReport&, const korvane::VectorXd& eps) {
        sizes.push_back(eps.size());
    };
    const korvane::MeasurementResult result = korvane::invertMeasurement(m, run);
    expectTheDisc(result.eps, disc, 0.05);
    EXPECT_EQ(result.sigma.size(), 24 * 24);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes, std::vector<korvane::Index>(sizes.size(), 24 * 24));
    for (const double misfit : result.misfits) {
        EXPECT_LE(misfit, 0.1);
    }
}

}  // namespace
}  // namespace invert
