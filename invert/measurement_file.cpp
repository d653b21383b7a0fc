#include "invert/measurement_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "invert/file_field.h"
#include "map_files/bounded_file.h"
#include "map_files/input_error.h"

namespace invert {

namespace {

using korvane::Index;

constexpr const char* kHeader = "frequency,source,angle,tx_x,tx_y,receiver,x,y,re,im";

std::string shortest(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {text, end};
}

std::vector<FileField> fieldsOf(const std::string& line) {
    std::vector<FileField> fields;
    std::size_t start = 0;
    const std::size_t end = line.ends_with('\r') ? line.size() - 1 : line.size();
    while (start <= end) {
        const std::size_t comma = std::min(line.find(',', start), end);
        fields.push_back({line.substr(start, comma - start), static_cast<int>(start) + 1});
        start = comma + 1;
    }
    return fields;
}

// One row as read.
struct Row {
    double frequency;
    korvane::Transmitter transmitter;
    int receiver;
    double x, y;
    korvane::cdouble value;
    int line;
};

class Reader {
  public:
    explicit Reader(const std::string& name) : name_(name) {}

    [[noreturn]] void fail(int line, int column, const std::string& what) const {
        failAt(name_, line, column, what);
    }

    double number(const FileField& f, int line) const { return finiteNumberIn(f, name_, line); }

    Row row(const std::string& text, int line) const {
        const std::vector<FileField> f = fieldsOf(text);
        if (f.size() != 10) {
            fail(line, 1, "expected 10 fields as in the header, found " + std::to_string(f.size()));
        }
        Row r{};
        r.line = line;
        r.frequency = number(f[0], line);
        if (!(r.frequency > 0)) {
            fail(line, f[0].column,
                 map_files::quotedText(f[0].text) + " is not a frequency above 0");
        }
        if (f[1].text == "plane") {
            r.transmitter.kind = korvane::Source::planeWave;
        } else if (f[1].text == "line") {
            r.transmitter.kind = korvane::Source::lineSource;
        } else {
            fail(line, f[1].column,
                 map_files::quotedText(f[1].text) + " is not a source: plane or line");
        }
        r.transmitter.angle = number(f[2], line);
        r.transmitter.x = number(f[3], line);
        r.transmitter.y = number(f[4], line);
        const double receiver = number(f[5], line);
        if (receiver < 1 || receiver != std::floor(receiver) || receiver > 1e7) {
            fail(line, f[5].column,
                 map_files::quotedText(f[5].text) + " is not a receiver number from 1");
        }
        r.receiver = static_cast<int>(receiver);
        r.x = number(f[6], line);
        r.y = number(f[7], line);
        r.value = {number(f[8], line), number(f[9], line)};
        return r;
    }

    korvane::Measurement measurement(const std::vector<Row>& rows) const {
        korvane::Measurement m;
        using Key = std::tuple<int, double, double, double>;
        std::map<Key, Index> transmitters;
        std::map<int, std::pair<double, double>> receivers;
        std::map<double, int> frequencies;
        for (const Row& r : rows) {
            const Key key{static_cast<int>(r.transmitter.kind), r.transmitter.angle,
                          r.transmitter.x, r.transmitter.y};
            if (transmitters.try_emplace(key, static_cast<Index>(m.transmitters.size())).second) {
                m.transmitters.push_back(r.transmitter);
            }
            const auto [it, added] = receivers.try_emplace(r.receiver, r.x, r.y);
            if (!added && it->second != std::pair{r.x, r.y}) {
                fail(r.line, 1,
                     "receiver " + std::to_string(r.receiver) + " is at another position than " +
                         "on an earlier row");
            }
            frequencies.try_emplace(r.frequency, 0);
        }
        const int count = receivers.rbegin()->first;
        if (static_cast<int>(receivers.size()) != count) {
            throw map_files::InputError(name_ + ": the receivers must be numbered 1 to " +
                                        std::to_string(count) + " without a gap");
        }
        m.xr.resize(count);
        m.yr.resize(count);
        for (const auto& [number, position] : receivers) {
            m.xr(number - 1) = position.first;
            m.yr(number - 1) = position.second;
        }
        const auto v = static_cast<Index>(m.transmitters.size());
        for (auto& [frequency, index] : frequencies) {
            index = static_cast<int>(m.frequencies.size());
            m.frequencies.push_back(frequency);
            m.fields.push_back(korvane::MatrixXcd::Zero(count, v));
            m.measured.push_back(korvane::MaskXb::Constant(count, v, false));
        }
        for (const Row& r : rows) {
            const auto f = static_cast<std::size_t>(frequencies.at(r.frequency));
            const Index t =
                transmitters.at({static_cast<int>(r.transmitter.kind), r.transmitter.angle,
                                 r.transmitter.x, r.transmitter.y});
            if (m.measured[f](r.receiver - 1, t)) {
                fail(r.line, 1, "this frequency, transmitter and receiver are given twice");
            }
            m.measured[f](r.receiver - 1, t) = true;
            m.fields[f](r.receiver - 1, t) = r.value;
        }
        return m;
    }

  private:
    std::string name_;
};

}  // namespace

void writeMeasurementFile(const std::string& path, const korvane::Measurement& m) {
    std::ofstream out(path, std::ios::binary);
    out << kHeader << '\n';
    for (std::size_t f = 0; f < m.frequencies.size(); ++f) {
        for (std::size_t t = 0; t < m.transmitters.size(); ++t) {
            const korvane::Transmitter& tx = m.transmitters[t];
            const bool line = tx.kind == korvane::Source::lineSource;
            for (Index r = 0; r < m.receivers(); ++r) {
                if (!m.measured[f](r, static_cast<Index>(t))) {
                    continue;
                }
                const korvane::cdouble value = m.fields[f](r, static_cast<Index>(t));
                out << shortest(m.frequencies[f]) << ',' << (line ? "line" : "plane") << ','
                    << shortest(tx.angle) << ',' << shortest(line ? tx.x : 0.0) << ','
                    << shortest(line ? tx.y : 0.0) << ',' << r + 1 << ',' << shortest(m.xr(r))
                    << ',' << shortest(m.yr(r)) << ',' << shortest(value.real()) << ','
                    << shortest(value.imag()) << '\n';
            }
        }
    }
    out.flush();
    if (!out) {
        throw std::runtime_error(path + ": the measurement could not be written");
    }
}

korvane::Measurement parseMeasurement(const std::string& text, const std::string& name) {
    const Reader reader(name);
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || (line != kHeader && line != std::string(kHeader) + "\r")) {
        reader.fail(1, 1, std::string("expected the header \"") + kHeader + "\"");
    }
    std::vector<Row> rows;
    for (int number = 2; std::getline(in, line); ++number) {
        if (!line.empty() && line != "\r") {
            rows.push_back(reader.row(line, number));
        }
    }
    if (rows.empty()) {
        throw map_files::InputError(name + ": the file holds no rows after its header");
    }
    return reader.measurement(rows);
}

korvane::Measurement readMeasurementFile(const std::string& path) {
    return parseMeasurement(map_files::readBoundedFile(path, map_files::kDataFileLimit), path);
}

}  // namespace invert
