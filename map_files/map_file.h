// Permittivity maps as text files: N lines of N numbers separated by commas or blanks, the first
// line the top row of the mesh and the first number of a line its left column. A lossy cell's
// complex relative permittivity is written eps' - j eps'' as 2.5-0.8j. Conductivity maps have the
// same format, with real values of at least 0.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace map_files {

// An N x N map in the cell order: cell x, y (from the left and from the top, counted from 0) is
// value x + y N, which is also the column-major order of the solver's matPermittivity.
struct PermittivityMap {
    int n = 0;
    std::vector<double> cells;
    std::vector<double> loss =
        {};  // eps'' of every cell when one of them is complex; empty otherwise

    double at(int x, int y) const { return cells[static_cast<std::size_t>(x + y * n)]; }
};

enum class MapKind { permittivity, conductivity };

// Reads a map; lines holding only blanks are skipped. Raises InputError with one line
// "name:line:column: what is wrong" for a ragged or non-square map, a word or an empty field
// where a number should be, or a value that is not finite and above 0 (a permittivity with a
// real part above 0 and an imaginary part of at most 0, a conductivity real and at least 0);
// "name: why" when the file cannot be read.
PermittivityMap readMapFile(const std::string& path, MapKind kind = MapKind::permittivity);
PermittivityMap parseMap(std::istream& in, const std::string& name,
                         MapKind kind = MapKind::permittivity);

// Writes the map in the same format, comma-separated, every value with 17 significant digits
// so that reading it back gives the same doubles. Raises std::runtime_error when it cannot.
void writeMapFile(const std::string& path, const PermittivityMap& map);

// The runner's object when it is given no file: the workbench's 4 x 4 mesh with the middle
// 2 x 2 cells at permittivity 2.
PermittivityMap defaultObject();

}  // namespace map_files
