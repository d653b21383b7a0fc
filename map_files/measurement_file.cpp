#include "map_files/measurement_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "map_files/bounded_file.h"
#include "map_files/file_field.h"
#include "map_files/input_error.h"

namespace map_files {

namespace {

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
    KorvaneTransmitter transmitter;
    int receiver;
    double x, y;
    double re, im;
    int line;
};

using TransmitterKey = std::tuple<int, double, double, double>;

TransmitterKey keyOf(const KorvaneTransmitter& t) {
    return {t.kind, t.angle, t.x, t.y};
}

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
            fail(line, f[0].column, quotedText(f[0].text) + " is not a frequency above 0");
        }
        if (f[1].text == "plane") {
            r.transmitter.kind = KORVANE_SOURCE_PLANE;
        } else if (f[1].text == "line") {
            r.transmitter.kind = KORVANE_SOURCE_LINE;
        } else {
            fail(line, f[1].column, quotedText(f[1].text) + " is not a source: plane or line");
        }
        r.transmitter.angle = number(f[2], line);
        r.transmitter.x = number(f[3], line);
        r.transmitter.y = number(f[4], line);
        const double receiver = number(f[5], line);
        if (receiver < 1 || receiver != std::floor(receiver) || receiver > 1e7) {
            fail(line, f[5].column, quotedText(f[5].text) + " is not a receiver number from 1");
        }
        r.receiver = static_cast<int>(receiver);
        r.x = number(f[6], line);
        r.y = number(f[7], line);
        r.re = number(f[8], line);
        r.im = number(f[9], line);
        return r;
    }

    MeasurementFile measurement(const std::vector<Row>& rows) const {
        MeasurementFile m;
        std::map<TransmitterKey, int> transmitters;
        std::map<int, std::pair<double, double>> receivers;
        std::map<double, int> frequencies;
        for (const Row& r : rows) {
            const auto index = static_cast<int>(m.transmitters.size());
            if (transmitters.try_emplace(keyOf(r.transmitter), index).second) {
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
            throw InputError(name_ + ": the receivers must be numbered 1 to " +
                             std::to_string(count) + " without a gap");
        }
        for (const auto& [number, position] : receivers) {
            m.xr.push_back(position.first);
            m.yr.push_back(position.second);
        }
        for (auto& [frequency, index] : frequencies) {
            index = static_cast<int>(m.frequencies.size());
            m.frequencies.push_back(frequency);
        }
        std::set<std::tuple<int, int, int>> given;
        for (const Row& r : rows) {
            const KorvaneMeasuredValue value{frequencies.at(r.frequency),
                                             transmitters.at(keyOf(r.transmitter)),
                                             r.receiver - 1,
                                             r.re,
                                             r.im,
                                             0,
                                             0};
            if (!given.emplace(value.frequency, value.transmitter, value.receiver).second) {
                fail(r.line, 1, "this frequency, transmitter and receiver are given twice");
            }
            m.values.push_back(value);
        }
        return m;
    }

  private:
    std::string name_;
};

}  // namespace

KorvaneMeasurement MeasurementFile::View() const {
    return {transmitters.data(),
            static_cast<int>(transmitters.size()),
            xr.data(),
            yr.data(),
            static_cast<int>(xr.size()),
            frequencies.data(),
            static_cast<int>(frequencies.size()),
            values.data(),
            values.size(),
            calibration,
            polarisation};
}

void turnTransmitters(MeasurementFile& m, double radians) {
    const double c = std::cos(radians), s = std::sin(radians);
    for (KorvaneTransmitter& t : m.transmitters) {
        t = {t.kind, t.angle + radians, c * t.x - s * t.y, s * t.x + c * t.y};
    }
}

// Frequency by frequency, transmitter by transmitter, receiver by receiver.
void writeMeasurementFile(const std::string& path, const MeasurementFile& m) {
    std::vector<const KorvaneMeasuredValue*> order;
    for (const KorvaneMeasuredValue& value : m.values) {
        order.push_back(&value);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return std::tie(a->frequency, a->transmitter, a->receiver) <
               std::tie(b->frequency, b->transmitter, b->receiver);
    });
    std::ofstream out(path, std::ios::binary);
    out << kHeader << '\n';
    for (const KorvaneMeasuredValue* value : order) {
        const KorvaneTransmitter& tx = m.transmitters[static_cast<std::size_t>(value->transmitter)];
        const bool line = tx.kind == KORVANE_SOURCE_LINE;
        const auto r = static_cast<std::size_t>(value->receiver);
        out << shortest(m.frequencies[static_cast<std::size_t>(value->frequency)]) << ','
            << (line ? "line" : "plane") << ',' << shortest(tx.angle) << ','
            << shortest(line ? tx.x : 0.0) << ',' << shortest(line ? tx.y : 0.0) << ',' << r + 1
            << ',' << shortest(m.xr[r]) << ',' << shortest(m.yr[r]) << ',' << shortest(value->re)
            << ',' << shortest(value->im) << '\n';
    }
    out.flush();
    if (!out) {
        throw std::runtime_error(path + ": the measurement could not be written");
    }
}

MeasurementFile parseMeasurement(const std::string& text, const std::string& name) {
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
        throw InputError(name + ": the file holds no rows after its header");
    }
    return reader.measurement(rows);
}

MeasurementFile readMeasurementFile(const std::string& path) {
    return parseMeasurement(readBoundedFile(path, kDataFileLimit), path);
}

}  // namespace map_files
