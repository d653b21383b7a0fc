#include "map_files/fresnel_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "map_files/bounded_file.h"
#include "map_files/file_field.h"

namespace map_files {

namespace {

constexpr std::size_t kHeaderLines = 10;
// The most transmitters or receivers that a file's numbers may call for when the user gave no
// count of them.
constexpr int kMostAntennas = 10000;

// A campaign of the laboratory: its receiver positions (the highest number a file of it has) and
// its circles.
struct Campaign {
    int receivers;
    double txRadius, rxRadius;
};
constexpr Campaign k2001{72, 0.72, 0.76};
constexpr Campaign k2005{360, 1.67, 1.67};

const char* const kRowShape =
    "7 numbers (transmitter, receiver, frequency in GHz, total and incident field)";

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

bool spellsNumber(const FileField& field) {
    const char* first = field.text.data() + (field.text.starts_with('+') ? 1 : 0);
    const char* last = field.text.data() + field.text.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last;
}

// What a line is before it is read: a row is seven numbers; a line that only looks like one
// (numbers only, or seven fields that begin with a number) is a damaged row where a row may stand,
// and any other line is text.
enum class LineKind { blank, row, rowLike, text };

LineKind kindOf(const std::vector<FileField>& words) {
    if (words.empty()) {
        return LineKind::blank;
    }
    if (std::all_of(words.begin(), words.end(), spellsNumber)) {
        return words.size() == 7 ? LineKind::row : LineKind::rowLike;
    }
    return words.size() == 7 && spellsNumber(words[0]) ? LineKind::rowLike : LineKind::text;
}

// The lines of a text one after the other, as std::getline gives them.
class LineReader {
  public:
    explicit LineReader(const std::string& text) : text_(text) {}

    bool next(std::string& line) {
        if (at_ >= text_.size()) {
            return false;
        }
        const std::size_t end = std::min(text_.find('\n', at_), text_.size());
        line.assign(text_, at_, end - at_);
        at_ = end + 1;
        return true;
    }

  private:
    const std::string& text_;
    std::size_t at_ = 0;
};

// A row as read: its transmitter and receiver from 0, its frequency in GHz, total and incident.
struct Row {
    int transmitter, receiver;
    double ghz;
    double v[4];
};

std::string counted(int count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// The shortest text that reads back as the same double.
std::string lengthText(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

class Parser {
  public:
    Parser(const std::string& name, const FresnelOverrides& given) : name_(name), given_(given) {}

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        failAt(name_, line, column, what);
    }

    // Reads the row on line `line` (from 1); context follows any message about it.
    void row(const std::vector<FileField>& words, std::size_t length, std::size_t line,
             const std::string& context = {}) {
        try {
            take(words, length, static_cast<int>(line));
        } catch (const InputError& e) {
            if (context.empty()) {
                throw;
            }
            throw InputError(e.what() + context);
        }
    }

    bool empty() const { return rows_.empty(); }

    FresnelFile file(bool header) const {
        FresnelFile f;
        f.header = header;
        f.layout = layout();
        f.measurement = measurement(f.layout);
        std::set<int> transmitters;
        std::map<std::pair<int, double>, int> measured;
        for (const Row& r : rows_) {
            transmitters.insert(r.transmitter);
            ++measured[{r.transmitter, r.ghz}];
        }
        f.transmittersInFile = static_cast<int>(transmitters.size());
        const auto [fewest, most] =
            std::minmax_element(measured.begin(), measured.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; });
        f.fewestMeasured = fewest->second;
        f.mostMeasured = most->second;
        return f;
    }

  private:
    double number(const FileField& w, int line) const { return finiteNumberIn(w, name_, line); }

    int index(const FileField& w, int line, const std::optional<int>& count,
              const char* what) const {
        const double value = number(w, line);
        const int most = count.value_or(kMostAntennas);
        if (value != std::floor(value) || value < 1 || value > most) {
            fail(line, w.column,
                 quotedText(w.text) + " is not a " + what + " from 1 to " + std::to_string(most));
        }
        return static_cast<int>(value);
    }

    void take(const std::vector<FileField>& words, std::size_t length, int line) {
        if (words.size() != 7) {
            fail(line, words.size() < 7 ? static_cast<int>(length) + 1 : words[7].column,
                 std::string("expected ") + kRowShape + ", found " + std::to_string(words.size()));
        }
        Row r{};
        r.transmitter = index(words[0], line, given_.transmitters, "transmitter") - 1;
        r.receiver = index(words[1], line, given_.receivers, "receiver") - 1;
        r.ghz = number(words[2], line);
        if (!(r.ghz > 0)) {
            fail(line, words[2].column, quotedText(words[2].text) + " is not a frequency above 0");
        }
        for (int k = 0; k < 4; ++k) {
            r.v[k] = number(words[static_cast<std::size_t>(3 + k)], line);
        }
        if (!seen_.emplace(r.ghz, r.transmitter, r.receiver).second) {
            fail(line, words[0].column,
                 "transmitter " + std::to_string(r.transmitter + 1) + ", receiver " +
                     std::to_string(r.receiver + 1) + " at " + words[2].text +
                     " GHz is given twice");
        }
        highestTransmitter_ = std::max(highestTransmitter_, r.transmitter + 1);
        if (r.receiver + 1 > highestReceiver_) {
            highestReceiver_ = r.receiver + 1;
            highestAt_ = {line, words[1].column};
        }
        rows_.push_back(r);
    }

    // The campaign that the highest receiver number settles, and the user's values over it.
    FresnelLayout layout() const {
        const Campaign* campaign = highestReceiver_ <= k2001.receivers   ? &k2001
                                   : highestReceiver_ <= k2005.receivers ? &k2005
                                                                         : nullptr;
        if (campaign == nullptr && (!given_.receivers || !given_.txRadius || !given_.rxRadius)) {
            throw FresnelLayoutUnknown(
                name_ + ":" + std::to_string(highestAt_.first) + ":" +
                    std::to_string(highestAt_.second) + ": receiver " +
                    std::to_string(highestReceiver_) +
                    " fits neither of the laboratory's layouts (receivers up to " +
                    std::to_string(k2001.receivers) + " in 2001, up to " +
                    std::to_string(k2005.receivers) + " in 2005)",
                !given_.receivers, !given_.txRadius, !given_.rxRadius);
        }
        const Campaign settled = campaign != nullptr ? *campaign : Campaign{};
        return {given_.transmitters.value_or(highestTransmitter_),
                given_.receivers.value_or(settled.receivers),
                given_.txRadius.value_or(settled.txRadius),
                given_.rxRadius.value_or(settled.rxRadius)};
    }

    MeasurementFile measurement(const FresnelLayout& layout) const {
        using std::numbers::pi;
        MeasurementFile m;
        m.calibration = KORVANE_CALIBRATION_FACING;
        for (int t = 0; t < layout.transmitters; ++t) {
            const double angle = 2.0 * pi * t / layout.transmitters;
            m.transmitters.push_back({KORVANE_SOURCE_LINE, angle, layout.txRadius * std::cos(angle),
                                      layout.txRadius * std::sin(angle)});
        }
        for (int r = 0; r < layout.receivers; ++r) {
            const double angle = 2.0 * pi * r / layout.receivers;
            m.xr.push_back(layout.rxRadius * std::cos(angle));
            m.yr.push_back(layout.rxRadius * std::sin(angle));
        }
        std::map<double, int> frequencies;
        for (const Row& r : rows_) {
            frequencies.try_emplace(r.ghz, 0);
        }
        for (auto& [ghz, index] : frequencies) {
            index = static_cast<int>(m.frequencies.size());
            m.frequencies.push_back(ghz * 1e9);
        }
        for (const Row& r : rows_) {
            m.values.push_back(
                {frequencies.at(r.ghz), r.transmitter, r.receiver, r.v[0], r.v[1], r.v[2], r.v[3]});
        }
        return m;
    }

    std::string name_;
    FresnelOverrides given_;
    std::vector<Row> rows_;
    std::set<std::tuple<double, int, int>> seen_;
    int highestTransmitter_ = 0, highestReceiver_ = 0;
    std::pair<int, int> highestAt_;  // the line and column of the first highest receiver
};

}  // namespace

std::string FresnelLayoutUnknown::namingWhatToGive(const std::string& receivers,
                                                   const std::string& txRadius,
                                                   const std::string& rxRadius) const {
    std::vector<std::string> missing;
    for (const auto& [name, needed] :
         {std::pair{&receivers, needsReceivers}, std::pair{&txRadius, needsTxRadius},
          std::pair{&rxRadius, needsRxRadius}}) {
        if (needed) {
            missing.push_back(*name);
        }
    }
    std::string list = missing.front();
    for (std::size_t k = 1; k < missing.size(); ++k) {
        list += (k + 1 == missing.size() ? " and " : ", ") + missing[k];
    }
    return std::string(what()) + "; give " + list;
}

std::string layoutLine(const FresnelFile& file) {
    const FresnelLayout& l = file.layout;
    std::string text = "layout: " + counted(l.transmitters, "transmitter") + " on " +
                       lengthText(l.txRadius) + " m";
    if (file.transmittersInFile < l.transmitters) {
        text += " (" + std::to_string(file.transmittersInFile) + " in the file)";
    }
    text += ", " + counted(l.receivers, "receiver position") + " on " + lengthText(l.rxRadius) +
            " m, " + std::to_string(file.fewestMeasured);
    if (file.mostMeasured != file.fewestMeasured) {
        text += " to " + std::to_string(file.mostMeasured);
    }
    return text + " measured per transmitter";
}

// A file begins with a row, or with its 10 header lines. A first line that only looks like a row
// is the damaged first row of a file without a header, unless 10 lines that are not all such
// lines stand before the first row. The lines before the first row are looked at first, then the
// rows are read; neither keeps the lines.
FresnelFile parseFresnel(const std::string& text, const std::string& name,
                         const FresnelOverrides& given) {
    constexpr std::size_t none = std::string::npos;
    std::size_t scanned = 0, filled = none, firstRow = none;
    LineKind filledKind = LineKind::blank;
    bool onlyRowLike = true;  // among the first 10 lines, but blank ones
    LineReader scan(text);
    for (std::string line; firstRow == none && scan.next(line); ++scanned) {
        const LineKind kind = kindOf(wordsOf(line));
        if (kind != LineKind::blank && filled == none) {
            filled = scanned;
            filledKind = kind;
        }
        if (scanned < kHeaderLines && kind != LineKind::blank && kind != LineKind::rowLike) {
            onlyRowLike = false;
        }
        if (kind == LineKind::row) {
            firstRow = scanned;
        }
    }
    const std::string noRows = name + ": the file holds no rows of " + kRowShape;
    if (filled == none) {
        throw InputError(noRows);
    }
    const std::size_t beforeRows = firstRow != none ? firstRow : scanned;
    const std::string headerWanted = "expected " + std::to_string(kHeaderLines) +
                                     " header lines before the rows (or none), found " +
                                     std::to_string(beforeRows);
    Parser parser(name, given);
    std::size_t start = 0;
    bool header = false;
    std::string context = "; without a 10-line header before it, this is the file's first row";
    if (filledKind != LineKind::row) {
        if (filledKind == LineKind::rowLike && (beforeRows < kHeaderLines || onlyRowLike)) {
            start = filled;
        } else if (firstRow == none && scanned < kHeaderLines) {
            throw InputError(noRows);
        } else if (beforeRows < kHeaderLines) {
            parser.fail(static_cast<int>(firstRow) + 1, 1, headerWanted);
        } else {
            start = kHeaderLines;
            header = true;
            context = "; after the 10-line header, this is the file's first row";
        }
    }
    LineReader rows(text);
    bool first = true;
    std::string line;
    for (std::size_t k = 0; rows.next(line); ++k) {
        const std::vector<FileField> words = wordsOf(line);
        const LineKind kind = kindOf(words);
        if (k < start || kind == LineKind::blank) {
            continue;
        }
        if (first && kind == LineKind::text) {
            if (firstRow == none) {
                throw InputError(noRows);
            }
            parser.fail(static_cast<int>(k) + 1, 1, headerWanted);
        }
        parser.row(words, line.size(), k + 1,
                   first && kind == LineKind::rowLike ? context : std::string());
        first = false;
    }
    if (parser.empty()) {
        throw InputError(name + ": the file holds no rows after its header");
    }
    return parser.file(header);
}

FresnelFile readFresnelFile(const std::string& path, const FresnelOverrides& given) {
    return parseFresnel(readBoundedFile(path, kDataFileLimit), path, given);
}

}  // namespace map_files
