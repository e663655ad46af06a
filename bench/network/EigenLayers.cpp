/*
 * Computes the streaming network and the GRU cell with Eigen expressions, behind the same
 * interfaces as the scalar loops. Constructors draw the weights and size the work vectors; a step
 * then moves a frame through the input taps, the gated dilated layers with their skip sum, the
 * dense layers and the head. Products are written with noalias, which is valid only while the
 * destination is not also an operand. History rings persist between network steps, while the GRU
 * state lives in the caller's array.
 */
#include <Eigen/Dense>

#include "bench/network/BaselineLayers.h"

namespace Bench
{
namespace
{
using Matrix = Eigen::MatrixXf;
using Vector = Eigen::VectorXf;

Matrix randomMatrix (std::int32_t rows, std::int32_t cols, std::uint32_t seed)
{
    const auto v = randomValues (static_cast<std::size_t> (rows) * cols, 0.1f, seed);
    // Eigen's default storage is column-major, so the second value lands in row 1, column 0, where
    // the scalar Dense puts it in row 0, column 1. Returning a Matrix copies the data out before v
    // is destroyed.
    return Eigen::Map<const Matrix> (v.data(), rows, cols);
}

Vector randomVector (std::int32_t rows, std::uint32_t seed)
{
    const auto v = randomValues (static_cast<std::size_t> (rows), 0.1f, seed);
    return Eigen::Map<const Vector> (v.data(), rows);
}

/** Recent frames as the columns of a matrix whose width is a power of two. */
struct Ring
{
    Matrix frames;
    std::uint32_t counter = 0;
    std::uint32_t mask = 0;

    Ring (std::int32_t width, std::int32_t reach)
    {
        std::int32_t depth = 1;
        // Strictly more columns than reach, so the oldest tap survives the newest push: reach 2
        // gives 4 columns.
        while (depth <= reach)
            depth <<= 1;
        frames = Matrix::Zero (width, depth);
        mask = static_cast<std::uint32_t> (depth - 1);
    }
    template <typename V>
    void push (const V& v) { frames.col (counter++ & mask) = v; }
    // Returns a view of the column, not a copy; it changes once a later push reuses that column.
    // Unsigned wrap-around keeps the index right while counter is still small, and unfilled
    // columns read as zero.
    auto back (std::int32_t k) const { return frames.col ((counter - 1u - static_cast<std::uint32_t> (k)) & mask); }
};

class EigenNetwork final : public StreamingNetwork
{
public:
    explicit EigenNetwork (const NetworkShape& s) : shape (s), input (s.inputWidth, s.inputTaps)
    {
        // Advanced by two before each draw, so no two arrays of the network share a seed.
        std::uint32_t seed = 1;
        for (int t = 0; t < s.inputTaps; ++t)
            inputConv.push_back (randomMatrix (s.channels, s.inputWidth, seed += 2));
        inputBias = randomVector (s.channels, seed += 2);
        for (auto d : s.dilations)
        {
            rings.emplace_back (s.channels, (s.kernelSize - 1) * d);
            std::vector<Matrix> taps;
            for (int t = 0; t < s.kernelSize; ++t)
                taps.push_back (randomMatrix (2 * s.channels, s.channels, seed += 2));
            layers.push_back (std::move (taps));
            biases.push_back (randomVector (2 * s.channels, seed += 2));
            skips.push_back (randomMatrix (s.skipWidth, s.channels, seed += 2));
        }
        for (int r = 0; r < s.denseLayers; ++r)
        {
            // The first dense layer takes the skip sum, the later ones the previous dense output.
            dense.push_back (randomMatrix (s.denseWidth, r == 0 ? s.skipWidth : s.denseWidth, seed += 2));
            denseBias.push_back (randomVector (s.denseWidth, seed += 2));
        }
        head = randomMatrix (s.output, s.denseWidth, seed += 2);
        headBias = randomVector (s.output, seed += 2);
        a.resize (s.channels);
        z.resize (2 * s.channels);
        g.resize (s.channels);
        skip.resize (s.skipWidth);
        x.resize (s.denseWidth);
        y.resize (s.denseWidth);
        frameIn.resize (s.inputWidth);
    }

    void step (const float* frame, float* out) override
    {
        const auto C = shape.channels;
        frameIn = Eigen::Map<const Vector> (frame, shape.inputWidth);
        input.push (frameIn);
        // Starting from the bias lets the taps simply accumulate; z does the same in each layer.
        a = inputBias;
        for (int t = 0; t < shape.inputTaps; ++t)
            a.noalias() += inputConv[static_cast<std::size_t> (t)] * input.back (t);
        skip.setZero();
        for (std::size_t l = 0; l < layers.size(); ++l)
        {
            // The first layer takes the input convolution. Later ones take g, which holds the
            // previous layer's output until it is reassigned below, so the push must come first.
            if (l == 0)
                rings[l].push (a);
            else
                rings[l].push (g);
            z = biases[l];
            for (int t = 0; t < shape.kernelSize; ++t)
                z.noalias() += layers[l][static_cast<std::size_t> (t)] * rings[l].back (t * shape.dilations[l]);
            // z holds 2 * C values: the first half is the signal, the second its sigmoid gate.
            g = z.head (C).array().tanh() * z.tail (C).array().logistic();
            skip.noalias() += skips[l] * g;
        }
        skip = skip.array().tanh();
        // dense[0] is used unconditionally, so a shape needs at least one dense layer.
        x.noalias() = dense[0] * skip;
        // The larger of v and 0.01 v is a leaky ReLU: 2 stays 2, while -2 becomes -0.02. Working
        // per coefficient, it can read and write x at once.
        x = (x + denseBias[0]).cwiseMax (0.01f * (x + denseBias[0]));
        for (std::size_t r = 1; r < dense.size(); ++r)
        {
            // The product goes to y because x is its operand; the activation then brings the
            // result back to x for the next round.
            y.noalias() = dense[r] * x;
            y += denseBias[r];
            x = y.cwiseMax (0.01f * y);
        }
        // Maps the caller's buffer, which must hold shape.output floats.
        Eigen::Map<Vector> (out, shape.output).noalias() = head * x + headBias;
    }

private:
    NetworkShape shape;
    Ring input;
    std::vector<Matrix> inputConv;
    Vector inputBias;
    std::vector<Ring> rings;
    std::vector<std::vector<Matrix>> layers;
    std::vector<Vector> biases;
    std::vector<Matrix> skips, dense;
    std::vector<Vector> denseBias;
    Matrix head;
    Vector headBias, a, z, g, skip, x, y, frameIn;
};

class EigenGru final : public GruCell
{
public:
    explicit EigenGru (const GruShape& s)
        : H (s.hidden), inputs (s.inputs), ih (randomMatrix (3 * s.hidden, s.inputs, 3)),
          hh (randomMatrix (3 * s.hidden, s.hidden, 5)), bi (randomVector (3 * s.hidden, 7)),
          bh (randomVector (3 * s.hidden, 9)), gi (3 * s.hidden), gh (3 * s.hidden), state (s.hidden)
    {
    }

    void step (const float* xIn, float* hIo) override
    {
        // A view of the caller's state, so assigning to h updates it in place.
        Eigen::Map<Vector> h (hIo, H);
        gi.noalias() = ih * Eigen::Map<const Vector> (xIn, inputs) + bi;
        gh.noalias() = hh * h + bh;
        // r and n stay unevaluated expressions over gi and gh, so both vectors must remain
        // unchanged until state is assigned.
        const auto r = (gi.head (H) + gh.head (H)).array().logistic();
        // Evaluated at once because zv is used twice below; left lazy, its sigmoid would be
        // computed twice per element.
        const auto zv = (gi.segment (H, H) + gh.segment (H, H)).array().logistic().eval();
        const auto n = (gi.tail (H).array() + r * gh.tail (H).array()).tanh();
        // zv weights the old state and 1 - zv the candidate, so a value near 1 keeps h almost
        // unchanged.
        state = ((1.0f - zv) * n + zv * h.array()).matrix();
        h = state;
    }

private:
    std::int32_t H, inputs;
    Matrix ih, hh;
    Vector bi, bh, gi, gh, state;
};
} // namespace

std::unique_ptr<StreamingNetwork> makeEigenNetwork (const NetworkShape& shape) { return std::make_unique<EigenNetwork> (shape); }
std::unique_ptr<GruCell> makeEigenGru (const GruShape& shape) { return std::make_unique<EigenGru> (shape); }
} // namespace Bench
