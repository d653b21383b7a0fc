#include "korvane/field_solver/domain_operator.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace korvane {

namespace {

// apply and totalFields for an operator whose transform(count, fill, drain) applies H0 to the
// fields 0 .. count - 1: field f's value at cell c is fill(f, c), and drain(f, c, value) takes
// (H0 x_f)(c).
template <class Operator>
class FieldOperator : public DomainOperator {
  public:
    void apply(const MatrixXcd& x, MatrixXcd& out) const final {
        out.resize(x.rows(), x.cols());
        self().transform(
            x.cols(), [&](Index field, Index cell) { return x(cell, field); },
            [&](Index field, Index cell, cdouble h0x) { out(cell, field) = h0x; });
    }

    void totalFields(const MatrixXcd& u, const MatrixXd& maps, double s, Index stride,
                     Eigen::Ref<MatrixXd> out) const final {
        const Index v = u.cols();
        self().transform(
            maps.cols() * v,
            [&](Index field, Index cell) { return u(cell, field % v) * maps(cell, field / v); },
            [&](Index field, Index cell, cdouble h0x) {
                const cdouble total = (u(cell, field % v) + s * h0x) * maps(cell, field / v);
                const Index column = (field % v) * stride + 2 * (field / v);
                out(cell, column) = total.real();
                out(cell, column + 1) = total.imag();
            });
    }

  private:
    const Operator& self() const { return static_cast<const Operator&>(*this); }
};

// Held in real arithmetic, [Re H0; Im H0] by [Re x, Im x], which this machine's matrix product
// does about 1.5 times faster than the complex one.
class DenseOperator final : public FieldOperator<DenseOperator> {
  public:
    explicit DenseOperator(const MatrixXcd& h0) : n_(h0.rows()), h0_(2 * h0.rows(), h0.cols()) {
        h0_.topRows(n_) = h0.real();
        h0_.bottomRows(n_) = h0.imag();
    }

    template <class Fill, class Drain>
    void transform(Index count, const Fill& fill, const Drain& drain) const {
        // The calling thread's matrices, kept from one product to the next.
        thread_local MatrixXd parts, blocks;
        parts.resize(n_, 2 * count);
        for (Index f = 0; f < count; ++f) {
            for (Index c = 0; c < n_; ++c) {
                const cdouble x = fill(f, c);
                parts(c, f) = x.real();
                parts(c, count + f) = x.imag();
            }
        }
        blocks.resize(2 * n_, 2 * count);
        blocks.noalias() = h0_ * parts;
        // Re H0 x = Re H0 Re x - Im H0 Im x, Im H0 x = Re H0 Im x + Im H0 Re x.
        for (Index f = 0; f < count; ++f) {
            for (Index c = 0; c < n_; ++c) {
                drain(f, c,
                      cdouble(blocks(c, f) - blocks(n_ + c, count + f),
                              blocks(c, count + f) + blocks(n_ + c, f)));
            }
        }
    }

  private:
    Index n_;
    MatrixXd h0_;  // 2N x N
};

// FFTW's planner is not thread-safe; its plans are, once made.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FftwDeleter {
    void operator()(fftw_complex* p) const { fftw_free(p); }
};
using FftwBuffer = std::unique_ptr<fftw_complex[], FftwDeleter>;

FftwBuffer allocate(Index count) {
    auto* p = fftw_alloc_complex(static_cast<std::size_t>(count));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return FftwBuffer(p);
}

// The calling thread's transform grids, kept from one product to the next: a fresh allocation
// of megabytes every time costs more in page faults than the transforms themselves.
fftw_complex* workBuffer(Index count) {
    thread_local FftwBuffer buffer;
    thread_local Index size = 0;
    if (size < count) {
        buffer = allocate(count);
        size = count;
    }
    return buffer.get();
}

cdouble* asComplex(fftw_complex* p) {
    return reinterpret_cast<cdouble*>(p);
}

// Rows of the transform grid are this many elements longer than the grid is wide: a row of a
// power of two elements puts a column's elements on the same cache sets, which makes FFTW's
// column transforms ten times slower at 256 x 256.
constexpr Index kRowPadding = 8;

fftw_iodim dim(Index n, Index stride) {
    return {static_cast<int>(n), static_cast<int>(stride), static_cast<int>(stride)};
}

// The least even side from 2n on whose only prime factors are 2, 3, 5 and 7, which FFTW
// transforms fastest: a 61 x 61 mesh on 2n = 122 = 2 x 61 took 2.5 times as long as on 126.
Index smoothSide(Index n) {
    const auto smooth = [](Index s) {
        for (const Index p : {2, 3, 5, 7}) {
            while (s % p == 0) {
                s /= p;
            }
        }
        return s == 1;
    };
    Index side = 2 * n;
    while (!smooth(side)) {
        side += 2;
    }
    return side;
}

// Cell i n + j sits at row i, column j of the grid; the field goes into the top-left n x n
// corner of a side x side grid (side >= 2n - 1) whose other cells stay zero, and the kernel of
// offset (di, dj) into (di mod side, dj mod side), so that the cyclic convolution on the big grid
// is the plain one on the small grid. The 2-D transforms run as row transforms and column
// transforms, skipping the rows that are zero before the forward transform and the rows that are
// not wanted after the backward one. Plans are made by FFTW's estimate rather than by timing, so
// that the same grid always gets the same plans and the same rounding.
class Convolution {
  public:
    Convolution(Index n, Index side, Index batch, const OffsetKernel& kernel)
        : n_(n),
          side_(side),
          stride_(side_ + kRowPadding),
          grid_(side_ * stride_),
          batch_(std::max<Index>(batch, 1)),
          spectrum_(grid_) {
        {
            const std::lock_guard lock(plannerMutex());
            const FftwBuffer work = allocate(grid_ * batch_);
            const fftw_iodim row = dim(side_, 1);
            const fftw_iodim column = dim(side_, stride_);
            const fftw_iodim fields = dim(batch_, grid_);
            const fftw_iodim firstRows[2] = {dim(n_, stride_), fields};
            const fftw_iodim allColumns[2] = {dim(side_, 1), fields};
            const auto plan = [&](const fftw_iodim& transform, const fftw_iodim* many, int sign) {
                return fftw_plan_guru_dft(1, &transform, 2, many, work.get(), work.get(), sign,
                                          FFTW_ESTIMATE);
            };
            plans_[0] = plan(row, firstRows, FFTW_FORWARD);
            plans_[1] = plan(column, allColumns, FFTW_FORWARD);
            plans_[2] = plan(column, allColumns, FFTW_BACKWARD);
            plans_[3] = plan(row, firstRows, FFTW_BACKWARD);
            const fftw_iodim grid[2] = {column, row};
            plans_[4] = fftw_plan_guru_dft(2, grid, 0, nullptr, work.get(), work.get(),
                                           FFTW_FORWARD, FFTW_ESTIMATE);
        }
        for (fftw_plan plan : plans_) {
            if (plan == nullptr) {
                destroyPlans();
                throw Error("FFTW could not plan a " + std::to_string(side_) + " x " +
                            std::to_string(side_) + " transform");
            }
        }
        computeSpectrum(kernel);
    }

    Convolution(const Convolution&) = delete;
    Convolution& operator=(const Convolution&) = delete;
    ~Convolution() { destroyPlans(); }

    // Applies the operator to the fields 0 .. count - 1, batch_ at a time: field f's value at
    // cell c is fill(f, c), and drain(f, c, value) takes (K x_f)(c).
    template <class Fill, class Drain>
    void transform(Index count, const Fill& fill, const Drain& drain) const {
        fftw_complex* const work = workBuffer(grid_ * batch_);
        cdouble* w = asComplex(work);
        for (Index first = 0; first < count; first += batch_) {
            const Index fields = std::min(batch_, count - first);
            std::fill(w, w + grid_ * batch_, cdouble(0.0, 0.0));
            for (Index f = 0; f < fields; ++f) {
                for (Index i = 0; i < n_; ++i) {
                    for (Index j = 0; j < n_; ++j) {
                        w[f * grid_ + i * stride_ + j] = fill(first + f, i * n_ + j);
                    }
                }
            }
            fftw_execute_dft(plans_[0], work, work);
            fftw_execute_dft(plans_[1], work, work);
            for (Index f = 0; f < fields; ++f) {
                multiplyBySpectrum(w + f * grid_);
            }
            fftw_execute_dft(plans_[2], work, work);
            fftw_execute_dft(plans_[3], work, work);
            for (Index f = 0; f < fields; ++f) {
                for (Index i = 0; i < n_; ++i) {
                    for (Index j = 0; j < n_; ++j) {
                        drain(first + f, i * n_ + j, w[f * grid_ + i * stride_ + j]);
                    }
                }
            }
        }
    }

  private:
    // Element by element, written out: std::complex's product checks for infinities on every
    // element.
    void multiplyBySpectrum(cdouble* field) const {
        for (Index p = 0; p < grid_; ++p) {
            const double a = field[p].real();
            const double b = field[p].imag();
            const double c = spectrum_(p).real();
            const double d = spectrum_(p).imag();
            field[p] = cdouble(a * c - b * d, a * d + b * c);
        }
    }

    // The kernel laid out by offset, transformed and divided by the grid size for the inverse
    // transform.
    void computeSpectrum(const OffsetKernel& kernel) {
        const FftwBuffer kernelGrid = allocate(grid_ * batch_);
        cdouble* g = asComplex(kernelGrid.get());
        std::fill(g, g + grid_, cdouble(0.0, 0.0));
        for (Index di = 0; di < n_; ++di) {
            for (Index dj = 0; dj < n_; ++dj) {
                const cdouble value = kernel(di, dj);
                const Index rows[2] = {di, (side_ - di) % side_};
                const Index cols[2] = {dj, (side_ - dj) % side_};
                for (const Index r : rows) {
                    for (const Index col : cols) {
                        g[r * stride_ + col] = value;
                    }
                }
            }
        }
        fftw_execute_dft(plans_[4], kernelGrid.get(), kernelGrid.get());
        const double scale = 1.0 / static_cast<double>(side_ * side_);
        for (Index p = 0; p < grid_; ++p) {
            spectrum_(p) = g[p] * scale;
        }
    }

    void destroyPlans() {
        const std::lock_guard lock(plannerMutex());
        for (fftw_plan& plan : plans_) {
            if (plan != nullptr) {
                fftw_destroy_plan(plan);
                plan = nullptr;
            }
        }
    }

    Index n_, side_, stride_, grid_, batch_;
    Eigen::VectorXcd spectrum_;  // the kernel's spectrum, laid out as the transform grid
    // Forward rows, forward columns, backward columns, backward rows (of batch_ fields), and the
    // whole forward transform of one grid for the kernel.
    fftw_plan plans_[5] = {};
};

class FftOperator final : public FieldOperator<FftOperator> {
  public:
    FftOperator(Index n, Index batch, const OffsetKernel& kernel)
        : convolution_(n, 2 * n, batch, kernel) {}

    template <class Fill, class Drain>
    void transform(Index count, const Fill& fill, const Drain& drain) const {
        convolution_.transform(count, fill, drain);
    }

  private:
    Convolution convolution_;
};

class ConvolutionOperator final : public GridConvolution {
  public:
    ConvolutionOperator(Index n, Index batch, const OffsetKernel& kernel)
        : convolution_(n, smoothSide(n), batch, kernel) {}

    void apply(const MatrixXcd& x, MatrixXcd& out) const override {
        out.resize(x.rows(), x.cols());
        convolution_.transform(
            x.cols(), [&](Index field, Index cell) { return x(cell, field); },
            [&](Index field, Index cell, cdouble kx) { out(cell, field) = kx; });
    }

  private:
    Convolution convolution_;
};

}  // namespace

std::unique_ptr<DomainOperator> makeDenseOperator(const MatrixXcd& h0) {
    return std::make_unique<DenseOperator>(h0);
}

std::unique_ptr<DomainOperator> makeFftOperator(Index n, Index batch, const OffsetKernel& kernel) {
    return std::make_unique<FftOperator>(n, batch, kernel);
}

std::unique_ptr<GridConvolution> makeGridConvolution(Index n, Index batch,
                                                     const OffsetKernel& kernel) {
    if (n < 1) {
        throw Error("a grid convolution needs at least one cell, not " + std::to_string(n));
    }
    return std::make_unique<ConvolutionOperator>(n, batch, kernel);
}

}  // namespace korvane
