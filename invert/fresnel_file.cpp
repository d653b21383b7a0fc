#include "invert/fresnel_file.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

#include "invert/file_field.h"
#include "map_files/bounded_file.h"
#include "map_files/input_error.h"

namespace invert {

namespace {

using korvane::Index;
using korvane::MatrixXcd;

constexpr int kHeaderLines = 10;

std::vector<FileField> wordsOf(const std::string& line) {
    std::vector<FileField> words;
    std::size_t k = 0;
    while (k < line.size()) {
        if (line[k] == ' ' || line[k] == '\t' || line[k] == '\r' || line[k] == ',') {
            ++k;
            continue;
        }
        const std::size_t start = k;
        while (k < line.size() && line[k] != ' ' && line[k] != '\t' && line[k] != '\r' &&
               line[k] != ',') {
            ++k;
        }
        words.push_back({line.substr(start, k - start), static_cast<int>(start) + 1});
    }
    return words;
}

// The raw rows of one frequency: total and incident, M x V, and which were given.
struct Raw {
    MatrixXcd total, incident;
    korvane::MaskXb given;
};

class Parser {
  public:
    Parser(const std::string& name, const FresnelLayout& layout) : name_(name), layout_(layout) {}

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        failAt(name_, line, column, what);
    }

    double number(const FileField& w, int line) const { return finiteNumberIn(w, name_, line); }

    int index(const FileField& w, int line, int count, const char* what) const {
        const double value = number(w, line);
        if (value != std::floor(value) || value < 1 || value > count) {
            fail(line, w.column,
                 map_files::quotedText(w.text) + " is not a " + what + " from 1 to " +
                     std::to_string(count));
        }
        return static_cast<int>(value);
    }

    void row(const std::string& text, int line) {
        const std::vector<FileField> words = wordsOf(text);
        if (words.empty()) {
            return;
        }
        if (words.size() != 7) {
            fail(line, words.size() < 7 ? static_cast<int>(text.size()) + 1 : words[7].column,
                 "expected 7 numbers (transmitter, receiver, frequency in GHz, total and incident "
                 "field), found " +
                     std::to_string(words.size()));
        }
        const int t = index(words[0], line, layout_.transmitters, "transmitter");
        const int r = index(words[1], line, layout_.receivers, "receiver");
        const double ghz = number(words[2], line);
        if (!(ghz > 0)) {
            fail(line, words[2].column,
                 map_files::quotedText(words[2].text) + " is not a frequency above 0");
        }
        double v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = number(words[static_cast<std::size_t>(3 + k)], line);
        }
        auto [it, added] = raw_.try_emplace(ghz);
        Raw& raw = it->second;
        if (added) {
            raw.total = MatrixXcd::Zero(layout_.receivers, layout_.transmitters);
            raw.incident = MatrixXcd::Zero(layout_.receivers, layout_.transmitters);
            raw.given = korvane::MaskXb::Constant(layout_.receivers, layout_.transmitters, false);
        }
        if (raw.given(r - 1, t - 1)) {
            fail(line, words[0].column,
                 "transmitter " + std::to_string(t) + ", receiver " + std::to_string(r) + " at " +
                     words[2].text + " GHz is given twice");
        }
        raw.given(r - 1, t - 1) = true;
        raw.total(r - 1, t - 1) = {v[0], v[1]};
        raw.incident(r - 1, t - 1) = {v[2], v[3]};
    }

    korvane::Measurement measurement() const {
        using std::numbers::pi;
        korvane::Measurement m;
        for (int t = 0; t < layout_.transmitters; ++t) {
            const double angle = 2.0 * pi * t / layout_.transmitters;
            m.transmitters.push_back({korvane::Source::lineSource, angle,
                                      layout_.txRadius * std::cos(angle),
                                      layout_.txRadius * std::sin(angle)});
        }
        m.xr.resize(layout_.receivers);
        m.yr.resize(layout_.receivers);
        for (int r = 0; r < layout_.receivers; ++r) {
            const double angle = 2.0 * pi * r / layout_.receivers;
            m.xr(r) = layout_.rxRadius * std::cos(angle);
            m.yr(r) = layout_.rxRadius * std::sin(angle);
        }
        for (const auto& [ghz, raw] : raw_) {
            const double frequency = ghz * 1e9;
            const MatrixXcd model =
                korvane::modelIncidentField(m, 2.0 * pi / korvane::wavelengthAt(frequency));
            Eigen::VectorXcd c;
            try {
                c = korvane::calibrationFactors(raw.incident, model, raw.given);
            } catch (const korvane::Error& e) {
                char at[64];
                std::snprintf(at, sizeof at, ": at %g GHz, ", ghz);
                throw map_files::InputError(name_ + at + e.what());
            }
            m.frequencies.push_back(frequency);
            m.fields.push_back(raw.given.select((raw.total - raw.incident) * c.asDiagonal(),
                                                korvane::cdouble(0.0)));
            m.measured.push_back(raw.given);
        }
        return m;
    }

    bool empty() const { return raw_.empty(); }

  private:
    std::string name_;
    FresnelLayout layout_;
    std::map<double, Raw> raw_;  // by frequency in GHz, the lowest first
};

}  // namespace

korvane::Measurement parseFresnel(const std::string& text, const std::string& name,
                                  const FresnelLayout& layout) {
    Parser parser(name, layout);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (number < kHeaderLines && std::getline(in, line)) {
        ++number;
    }
    if (number < kHeaderLines) {
        parser.fail(number + 1, 1,
                    "expected " + std::to_string(kHeaderLines) +
                        " header lines before the rows, found " + std::to_string(number));
    }
    while (std::getline(in, line)) {
        parser.row(line, ++number);
    }
    if (parser.empty()) {
        throw map_files::InputError(name + ": the file holds no rows after its header");
    }
    return parser.measurement();
}

korvane::Measurement readFresnelFile(const std::string& path, const FresnelLayout& layout) {
    return parseFresnel(map_files::readBoundedFile(path, map_files::kDataFileLimit), path, layout);
}

}  // namespace invert
