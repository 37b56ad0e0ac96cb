// The object-file reader: decimal text, header "V F A", then V vertex lines of
// three numbers, A auxiliary lines of seven and F face lines of four.
#include "mesh/mesh.h"

#include "core/file_check.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelva {

namespace {

// Turns the text of an object file into a filled mesh record, or into one error line that leaves
// the record alone. Bytes flow through a scanner that yields integers, then a reader that adds the
// file name and position to any failure, then a body pass that stores the numbers. The header must
// be read first, since its counts size the arrays and bound the face indices. Everything is built
// in a scratch record and swapped into the target as the last step. Loading from disk only gathers
// the bytes and passes them to the in-memory parser.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks white-space-separated decimal integers, keeping count of numbers and
// lines for messages.
class Scanner {
public:
    // Keeps pointers into the caller's buffer and copies nothing, so the buffer must outlive the
    // scanner.
    Scanner(const char* data, size_t size) : p_(data), end_(data + size) {}

    enum class Result { ok, end, bad };

    // Reads the next number. On `bad` the offending token is in bad_token().
    Result next(int32_t& value) {
        while (p_ < end_ && is_space(*p_)) {
            // Newlines are counted only while skipping the space before a token, so line() is the
            // line the token stands on.
            if (*p_ == '\n') ++line_;
            ++p_;
        }
        // Returning before index_ moves leaves index() equal to how many numbers were found, which
        // the early-end message relies on.
        if (p_ == end_) return Result::end;
        const char* start = p_;
        while (p_ < end_ && !is_space(*p_)) ++p_;
        token_ = start;
        token_size_ = static_cast<size_t>(p_ - start);
        // Counted before the digits are checked, so index() also numbers a token that turns out
        // bad.
        ++index_;

        const char* q = start;
        bool negative = false;
        if (*q == '+' || *q == '-') {
            negative = *q == '-';
            ++q;
        }
        // A sign with no digit after it is not a number.
        if (q == p_) return Result::bad;
        // Accumulate as a negative number so INT32_MIN is reachable.
        int64_t acc = 0;
        for (; q < p_; ++q) {
            if (*q < '0' || *q > '9') return Result::bad;
            acc = acc * 10 - (*q - '0');
            // Checking after each digit keeps acc at INT32_MIN or above before the next multiply,
            // so a token of any length cannot overflow the 64-bit value.
            if (acc < INT32_MIN) return Result::bad;
        }
        if (!negative) {
            // The positive range is one shorter: "2147483648" is refused here, while "-2147483648"
            // passes.
            if (acc < -int64_t{INT32_MAX}) return Result::bad;
            acc = -acc;
        }
        // The caller's value is written only on success.
        value = static_cast<int32_t>(acc);
        return Result::ok;
    }

    long line() const { return line_; }
    long index() const { return index_; }  // 1-based number of the last token read
    // Bytes left, white space included, not numbers left.
    size_t remaining() const { return static_cast<size_t>(end_ - p_); }

    // The last token, cut short and with unprintable bytes shown as '?'.
    std::string bad_token() const {
        std::string text;
        size_t n = token_size_ < 24 ? token_size_ : 24;
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(token_[i]);
            text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
        }
        if (n < token_size_) text += "...";
        return text;
    }

private:
    const char* p_;
    const char* end_;
    const char* token_ = nullptr;
    size_t token_size_ = 0;
    long line_ = 1;
    long index_ = 0;
};

// What a number stands for, for messages: "vertex 3 y", "face 12 number 4".
struct Position {
    const char* group;  // "header", "vertex", "auxiliary line", "face"
    long item;          // index within the group, -1 for the header
    const char* part;   // "x", "number 5", "vertex count", ...
};

// Item -1 leaves the index out, giving "header face count"; an item of 3 gives "vertex 3 y".
std::string describe(const Position& at) {
    std::string text = at.group;
    if (at.item >= 0) text += " " + std::to_string(at.item);
    text += " ";
    text += at.part;
    return text;
}

// Joins the scanner to the file name for messages. Copying a Reader copies its position, so the
// copy can read ahead without moving the first.
class Reader {
public:
    Reader(const char* data, size_t size, const char* name) : scan_(data, size), name_(name) {}

    // Reads one number for `at`; on failure sets error_ and returns false.
    bool read(int32_t& value, const Position& at) {
        switch (scan_.next(value)) {
            case Scanner::Result::ok:
                return true;
            case Scanner::Result::end:
                // After 2 numbers this says number 3 was expected and the file holds only 2.
                error_ = name_ + ": ends early: expected " + describe(at) + " (number " +
                         std::to_string(scan_.index() + 1) + "), but the file holds only " +
                         std::to_string(scan_.index()) + " numbers";
                return false;
            case Scanner::Result::bad:
                error_ = name_ + ": line " + std::to_string(scan_.line()) + ": \"" +
                         scan_.bad_token() + "\" is not a decimal integer (number " +
                         std::to_string(scan_.index()) + ", " + describe(at) + ")";
                return false;
        }
        return false;
    }

    Scanner& scanner() { return scan_; }
    const std::string& name() const { return name_; }
    // Empty until a failure; read_body also stores its range error here, so callers find either
    // kind in one place.
    std::string error_;

private:
    Scanner scan_;
    std::string name_;
};

const char* const kVertexParts[3] = {"x", "y", "z"};
const char* const kAuxParts[7] = {"number 1", "number 2", "number 3", "number 4",
                                  "number 5", "number 6", "number 7"};
const char* const kFaceParts[4] = {"P", "Q", "R", "number 4"};

// Reads the body into `m` (allocated for the counts), or with m == nullptr
// only checks it.
bool read_body(Reader& in, Mesh* m, int32_t vertices, int32_t faces, int32_t aux) {
    // Sized for the auxiliary line, the longest of the three kinds.
    int32_t v[7];
    for (int32_t i = 0; i < vertices; ++i) {
        for (int k = 0; k < 3; ++k)
            if (!in.read(v[k], {"vertex", i, kVertexParts[k]})) return false;
        // The index has no frame offset, so the file fills frame 0 and later frames keep the zeros
        // from allocate.
        if (m) {
            m->vertex_x[i] = v[0];
            m->vertex_y[i] = v[1];
            m->vertex_z[i] = v[2];
        }
    }
    for (int32_t i = 0; i < aux; ++i) {
        for (int k = 0; k < 7; ++k)
            if (!in.read(v[k], {"auxiliary line", i, kAuxParts[k]})) return false;
        if (m) {
            m->aux_1[i] = v[0];
            m->aux_2[i] = v[1];
            m->aux_3[i] = v[2];
            m->aux_4[i] = v[3];
            m->aux_5[i] = v[4];
            m->aux_6[i] = v[5];
            m->aux_7[i] = v[6];
        }
    }
    // Faces come last in the body, although the header gives their count before the auxiliary one.
    for (int32_t i = 0; i < faces; ++i) {
        for (int k = 0; k < 4; ++k)
            if (!in.read(v[k], {"face", i, kFaceParts[k]})) return false;
        for (int k = 0; k < 3; ++k) {
            // Later code may index vertex arrays with P, Q and R because of this test. With 3
            // vertices it accepts 0 to 2; with none, every face fails. The fourth number is not an
            // index here and takes any value.
            if (v[k] < 0 || v[k] >= vertices) {
                in.error_ = in.name() + ": face " + std::to_string(i) + " names vertex " +
                            std::to_string(v[k]) + ", but there are " + std::to_string(vertices);
                return false;
            }
        }
        if (m) {
            m->face_p[i] = v[0];
            m->face_q[i] = v[1];
            m->face_r[i] = v[2];
            m->face_extra[i] = v[3];
        }
    }
    return true;
}

// Only the vertex coordinates and aux_5 to aux_7 have room for every frame: 8 vertices and 10
// frames give 80 entries in vertex_x but 8 in screen_x.
void allocate(Mesh& m, int32_t vertices, int32_t faces, int32_t aux, int frames) {
    const size_t nv = static_cast<size_t>(vertices);
    const size_t nf = static_cast<size_t>(faces);
    const size_t na = static_cast<size_t>(aux);
    const size_t fr = static_cast<size_t>(frames);
    m.vertex_x.assign(nv * fr, 0);
    m.vertex_y.assign(nv * fr, 0);
    m.vertex_z.assign(nv * fr, 0);
    for (IntArray* a : {&m.normal_x, &m.normal_y, &m.normal_z, &m.light, &m.screen_x, &m.screen_y,
                        &m.depth, &m.reflect_u, &m.reflect_v})
        a->assign(nv, 0);
    for (IntArray* a : {&m.face_p, &m.face_q, &m.face_r, &m.face_extra, &m.face_order})
        a->assign(nf, 0);
    for (IntArray* a : {&m.aux_1, &m.aux_2, &m.aux_3, &m.aux_4}) a->assign(na, 0);
    for (IntArray* a : {&m.aux_5, &m.aux_6, &m.aux_7}) a->assign(na * fr, 0);
    // Faces start in file order, so face_order is a valid permutation from the start.
    for (int32_t i = 0; i < faces; ++i) m.face_order[static_cast<size_t>(i)] = i;
}

// Moves the loaded arrays and counts into `target`, keeping its placement
// fields and texture.
void install(Mesh& loaded, Mesh& target) {
    target.vertex_count = loaded.vertex_count;
    target.face_count = loaded.face_count;
    target.aux_count = loaded.aux_count;
    // Every array of the record must be listed, or it would keep its old length beside the new
    // counts.
    IntArray Mesh::*const arrays[] = {
        &Mesh::vertex_x,  &Mesh::vertex_y,  &Mesh::vertex_z,   &Mesh::screen_x, &Mesh::screen_y,
        &Mesh::depth,     &Mesh::reflect_u, &Mesh::reflect_v,  &Mesh::face_order,
        &Mesh::normal_x,  &Mesh::normal_y,  &Mesh::normal_z,   &Mesh::light,    &Mesh::face_p,
        &Mesh::face_q,    &Mesh::face_r,    &Mesh::face_extra, &Mesh::aux_5,    &Mesh::aux_6,
        &Mesh::aux_7,     &Mesh::aux_1,     &Mesh::aux_2,      &Mesh::aux_3,    &Mesh::aux_4,
    };
    // Swapping vectors allocates nothing, so the target cannot be left half replaced. The old
    // arrays die with the scratch record, and pointers taken into them earlier become invalid.
    for (IntArray Mesh::*a : arrays) (target.*a).swap(loaded.*a);
}

}  // namespace

Status parse_mesh(const char* data, size_t size, const char* name, int frames, Mesh& mesh) {
    const std::string file = name ? name : "(unnamed)";
    if (frames < 1)
        return Status::failure(file + ": cannot load " + std::to_string(frames) +
                               " frames (at least 1 is needed)");
    // Null data is read as an empty file and fails on the missing vertex count.
    if (data == nullptr) size = 0;
    Reader in(data ? data : "", size, file.c_str());

    int32_t counts[3];
    const char* const count_names[3] = {"vertex count", "face count", "auxiliary line count"};
    for (int k = 0; k < 3; ++k)
        if (!in.read(counts[k], {"header", -1, count_names[k]})) return Status::failure(in.error_);
    for (int k = 0; k < 3; ++k) {
        if (counts[k] < 0)
            return Status::failure(file + ": " + count_names[k] + " is " +
                                   std::to_string(counts[k]) + ", which is negative");
        if (counts[k] > MESH_COUNT_LIMIT)
            return Status::failure(file + ": " + count_names[k] + " is " +
                                   std::to_string(counts[k]) + ", over the limit of " +
                                   std::to_string(MESH_COUNT_LIMIT));
    }
    const int32_t vertices = counts[0], faces = counts[1], aux = counts[2];

    // Every frame-major index must stay a 32-bit number.
    const int64_t largest = int64_t{vertices > aux ? vertices : aux} * frames;
    // With 4000000 vertices, 536 frames pass and 537 exceed the range. Face arrays hold no frames,
    // so their count is left out.
    if (largest > INT32_MAX)
        return Status::failure(file + ": cannot allocate " + std::to_string(frames) +
                               " frames of " + std::to_string(largest / frames) + " entries");

    // A file too short to hold the counted numbers (each takes a digit and a
    // separator) is reported without allocating for its counts first.
    const size_t needed = 3 * size_t(vertices) + 7 * size_t(aux) + 4 * size_t(faces);
    // The last number needs no separator: 3 vertices and 1 face are 13 numbers, at least 25 bytes.
    // Testing needed > 0 first stops the unsigned subtraction from wrapping.
    if (needed > 0 && in.scanner().remaining() < 2 * needed - 1) {
        // The dry run uses a copy, so `in` stays at the start of the body, and it reports the
        // first actual fault, which may be a bad token rather than the early end.
        Reader probe = in;
        if (!read_body(probe, nullptr, vertices, faces, aux))
            return Status::failure(probe.error_);
    }

    // Filled in place of `mesh`, so any failure below leaves the caller's record as it was.
    Mesh loaded;
    try {
        allocate(loaded, vertices, faces, aux, frames);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
        return Status::failure(file + ": out of memory for " + std::to_string(vertices) +
                               " vertices, " + std::to_string(faces) + " faces, " +
                               std::to_string(aux) + " auxiliary lines");
    }
    loaded.vertex_count = vertices;
    loaded.face_count = faces;
    loaded.aux_count = aux;
    if (!read_body(in, &loaded, vertices, faces, aux)) return Status::failure(in.error_);
    install(loaded, mesh);
    return Status::success();
}

Status load_mesh(int slot, const char* base_name, int frames) {
    if (base_name == nullptr) return Status::failure("load_mesh: no file name given");
    // A base name of "cube" opens "cube0.kv3".
    const std::string name = std::string(base_name) + "0.kv3";
    // Slots run from 0 to 9, taken from the table's own size; the test comes before any file
    // access.
    if (slot < 0 || slot >= static_cast<int>(sizeof mesh_table / sizeof mesh_table[0]))
        return Status::failure(name + ": no mesh record " + std::to_string(slot));

    if (Status s = check_regular_file(name.c_str()); !s) return s;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == ENOENT) return Status::failure(name + ": not found");
        return Status::failure(name + ": cannot open (" + std::strerror(error) + ")");
    }
    std::string text;
    bool failed = false;
    std::string why;
    // An exception must not leave this block, or the fclose below would be skipped.
    try {
        // Size hint first; the read loop below still takes whatever is there.
        if (std::fseek(f, 0, SEEK_END) == 0) {
            long end = std::ftell(f);
            if (end > 0 && end < (1L << 30)) text.reserve(static_cast<size_t>(end));
        }
        // Returns to the start after the seek to the end; without it the loop would read nothing.
        std::rewind(f);
        // Clears any stale code, so a read error that sets no errno is reported as plain "read
        // error".
        errno = 0;
        char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        // fread returns 0 both at the end and on an error; only ferror tells them apart.
        if (std::ferror(f)) {
            const int error = errno;
            failed = true;
            why = error != 0 ? std::strerror(error) : "read error";
        }
    } catch (const std::exception&) {
        failed = true;
        why = "out of memory";
    }
    std::fclose(f);
    if (failed) return Status::failure(name + ": cannot read (" + why + ")");
    return parse_mesh(text.data(), text.size(), name.c_str(), frames, mesh_table[slot]);
}

}  // namespace kelva
