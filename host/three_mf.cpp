// The host's 3MF writer: the model's XML, then a zip archive of the
// package's three files. See host/three_mf.h.
#include "host/three_mf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <vector>
#include <condition_variable>
#include <exception>
#include <deque>
#include <mutex>
#include <utility>
#include <thread>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "host/corner_welder.h"
#include "host/materials.h"
#include "host/scene_check.h"
#include "host/version.h"

namespace host {

namespace {

// `text` fit for an XML attribute or element: the five special characters
// escaped, control characters as blanks, and a byte that does not belong
// to a UTF-8 character as "?" (a file name need not be UTF-8).
std::string xml_text(const std::string& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        bool whole = length != 0 && at + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80;
        if (!whole) {
            out += '?';
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
        } else {
            switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += byte < 0x20 || byte == 0x7F ? ' ' : static_cast<char>(byte);
            }
        }
        at += length;
    }
    return out;
}

// A zip archive of deflated entries, written in memory, each entry's
// content deflated a piece at a time as it is given.
class ZipWriter {
public:
    ZipWriter() : level_buffer_(new std::uint8_t[LEVEL_BUFFER])
    {
        isal_deflate_init(&stream_);
        stream_.level = DEFLATE_LEVEL;
        stream_.level_buf = level_buffer_.get();
        stream_.level_buf_size = LEVEL_BUFFER;
        stream_.gzip_flag = IGZIP_DEFLATE; // raw deflate, as zip holds it
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Room for the deflated bytes of about `bytes` of content (a model's
    // text deflates to about a seventh).
    void expect(std::size_t bytes) { make_room(used_ + bytes / 6 + 4096); }

    // Starts the entry `name`: its local header, whose checksum and sizes
    // are filled in when it ends.
    void begin(const std::string& name)
    {
        entries_.push_back({name, 0, 0, 0, static_cast<std::uint64_t>(used_)});
        isal_deflate_reset(&stream_);
        stream_.level = DEFLATE_LEVEL;
        stream_.level_buf = level_buffer_.get();
        stream_.level_buf_size = LEVEL_BUFFER;
        stream_.gzip_flag = IGZIP_DEFLATE;
        crc_ = 0;
        size_ = 0;
        put32(0x04034b50);
        put_common(entries_.back());
        put16(0); // no extra field
        put(name);
    }

    // Appends `content` to the entry begun.
    void write(std::string_view content)
    {
        crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        size_ += content.size();
        stream_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(content.data()));
        stream_.avail_in = static_cast<std::uint32_t>(content.size());
        stream_.end_of_stream = 0;
        stream_.flush = NO_FLUSH;
        deflate_until([&] { return stream_.avail_in == 0; });
    }

    // Ends the entry begun; false when its stream failed or it or the
    // archive would need the 64-bit extension.
    bool end()
    {
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        stream_.end_of_stream = 1;
        deflate_until([&] { return stream_.internal_state.state == ZSTATE_END; });
        Entry& entry = entries_.back();
        const std::uint64_t compressed = used_ - entry.offset - LOCAL_HEADER_BYTES - entry.name.size();
        if (failed_ || size_ >= LIMIT || used_ >= LIMIT)
            return false;
        entry.crc = crc_;
        entry.compressed_size = static_cast<std::uint32_t>(compressed);
        entry.size = static_cast<std::uint32_t>(size_);
        // The header again, now with its checksum and sizes.
        const std::size_t end = used_;
        used_ = static_cast<std::size_t>(entry.offset) + 4;
        put_common(entry);
        used_ = end;
        return true;
    }

    bool add(const std::string& name, std::string_view content)
    {
        begin(name);
        write(content);
        return end();
    }

    // The archive with its central directory.
    std::string finish()
    {
        const auto central_offset = static_cast<std::uint32_t>(used_);
        for (const Entry& entry : entries_) {
            put32(0x02014b50);
            put16(VERSION);
            put_common(entry);
            put16(0); // extra field
            put16(0); // comment
            put16(0); // disk
            put16(0); // internal attributes
            put32(0); // external attributes
            put32(static_cast<std::uint32_t>(entry.offset));
            put(entry.name);
        }
        const auto central_size = static_cast<std::uint32_t>(used_ - central_offset);
        put32(0x06054b50);
        put16(0);
        put16(0);
        put16(static_cast<std::uint16_t>(entries_.size()));
        put16(static_cast<std::uint16_t>(entries_.size()));
        put32(central_size);
        put32(central_offset);
        put16(0); // comment
        archive_.resize(used_);
        return std::move(archive_);
    }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc;
        std::uint32_t compressed_size;
        std::uint32_t size;
        std::uint64_t offset;
    };
    static constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    // ISA-L's fastest level that matches strings (level 0 leaves more of
    // them unmatched): the model of a million triangles (84 MB of text)
    // deflates to 11.7 MB in about 0.13 s, where libdeflate's fastest level
    // takes 0.19-0.25 s for 10.8 MB and zlib's fastest 0.48 s for 12.4 MB.
    static constexpr int DEFLATE_LEVEL = 1;
    static constexpr std::size_t LEVEL_BUFFER = ISAL_DEF_LVL1_DEFAULT;
    static constexpr std::size_t OUTPUT_ROOM = 64 * 1024; // given to each deflate call at least
    static constexpr std::uint16_t VERSION = 20;          // deflate
    static constexpr std::uint16_t DEFLATED = 8;
    static constexpr std::uint16_t DOS_DATE = (1 << 5) | 1; // 1980-01-01: the same bytes on every run
    static constexpr std::size_t LOCAL_HEADER_BYTES = 30;   // before the name

    // Deflates into the archive until `done`; a failed call marks the
    // archive failed and stops.
    template <typename Done>
    void deflate_until(Done&& done)
    {
        while (!failed_ && !done()) {
            make_room(used_ + OUTPUT_ROOM);
            const std::size_t room = std::min<std::size_t>(archive_.size() - used_, LIMIT);
            stream_.next_out = reinterpret_cast<std::uint8_t*>(archive_.data() + used_);
            stream_.avail_out = static_cast<std::uint32_t>(room);
            failed_ = isal_deflate(&stream_) != COMP_OK;
            used_ += room - stream_.avail_out;
        }
    }

    // The archive's string at least `bytes` long, doubled as it grows (its
    // bytes past used_ are room, not archive).
    void make_room(std::size_t bytes)
    {
        if (archive_.size() < bytes)
            archive_.resize(std::max(bytes, 2 * archive_.size()));
    }
    void put(std::string_view bytes)
    {
        make_room(used_ + bytes.size());
        std::memcpy(archive_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void put16(std::uint16_t value)
    {
        const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
        put({bytes, 2});
    }
    void put32(std::uint32_t value)
    {
        put16(static_cast<std::uint16_t>(value & 0xFFFF));
        put16(static_cast<std::uint16_t>(value >> 16));
    }
    // The fields the local and the central header share, from the version
    // needed to the name's length.
    void put_common(const Entry& entry)
    {
        put16(VERSION);
        put16(0); // flags
        put16(DEFLATED);
        put16(0); // time
        put16(DOS_DATE);
        put32(entry.crc);
        put32(entry.compressed_size);
        put32(entry.size);
        put16(static_cast<std::uint16_t>(entry.name.size()));
    }

    std::unique_ptr<std::uint8_t[]> level_buffer_;
    isal_zstream stream_{};
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0; // of the entry begun
    bool failed_ = false;
    std::string archive_;
    std::size_t used_ = 0;
    std::vector<Entry> entries_;
};

// Text written a block at a time, each block handed, once full, to a
// zip entry that a thread of its own deflates while the next is written: a
// model of a million triangles is some 80 MB of text, which takes about as
// long to deflate as to write, and whose pages a block for all of it would
// fault in once each. The entry takes the same bytes in the same blocks
// however the two threads run, so its deflated bytes are the same on every
// run. A line is written after one check that its longest form fits.
class Text {
public:
    explicit Text(ZipWriter& zip) : zip_(zip)
    {
        for (Block& block : blocks_)
            block.data.reset(new char[BLOCK]);
        for (std::size_t k = 1; k < BLOCKS; ++k)
            free_.push_back(k);
        writing_ = &blocks_[0];
        deflater_ = std::thread([this] { deflate_blocks(); });
    }
    // Waits for the blocks handed on to be deflated (a failure then is
    // dropped: the write is being abandoned).
    ~Text()
    {
        try {
            finish();
        } catch (...) {
        }
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Room for `bytes` more: the block handed on when they do not fit.
    void make_room(std::size_t bytes)
    {
        if (room() - size_ >= bytes)
            return;
        hand_on();
        if (bytes > BLOCK) { // a long name: written into a piece of its own, deflated at once
            const std::lock_guard<std::mutex> lock(mutex_);
            free_.push_front(static_cast<std::size_t>(writing_ - blocks_.data()));
            writing_ = nullptr;
            long_piece_.assign(bytes, '\0');
        }
    }

    // Hands the text written since the last block on, and waits for it to
    // be deflated: the entry then holds all the text written. What the
    // deflating thread failed with (the archive's room not had) is raised
    // here, on the writer's thread.
    void finish()
    {
        if (!deflater_.joinable())
            return;
        // The deflating thread is told to end and joined whatever the last
        // hand-on met (a long piece is deflated on this thread).
        std::exception_ptr last;
        try {
            hand_on();
        } catch (...) {
            last = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        deflater_.join();
        if (!last)
            last = std::exchange(failure_, nullptr);
        if (last)
            std::rethrow_exception(last);
    }

    // Each of these writes within the room made for it.
    template <std::size_t M>
    void put(const char (&literal)[M]) // a literal, without its final zero
    {
        std::memcpy(end(), literal, M - 1);
        size_ += M - 1;
    }
    // The shortest text that reads back as `value`.
    void put_number(float value) { size_ = std::to_chars(end(), start() + room(), value).ptr - start(); }
    void put_count(std::uint32_t value) { size_ = std::to_chars(end(), start() + room(), value).ptr - start(); }

    void put(std::string_view piece)
    {
        std::memcpy(end(), piece.data(), piece.size());
        size_ += piece.size();
    }

    // Writes `piece`, making room for it.
    Text& operator+=(std::string_view piece)
    {
        make_room(piece.size());
        put(piece);
        return *this;
    }

private:
    // The text handed on at a time: well within the caches. A few blocks,
    // so that writing seldom waits for the deflate.
    static constexpr std::size_t BLOCK = 128 * 1024;
    static constexpr std::size_t BLOCKS = 8;

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    char* start() { return writing_ != nullptr ? writing_->data.get() : long_piece_.data(); }
    std::size_t room() const { return writing_ != nullptr ? BLOCK : long_piece_.size(); }
    char* end() { return start() + size_; }

    // Hands the block written on (a long piece is deflated at once, once
    // the blocks before it are) and takes a free one.
    void hand_on()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (writing_ == nullptr) {
            changed_.wait(lock, [&] { return handed_.empty(); });
            if (!failure_) // the deflating thread has ended its writes: read under the lock
                zip_.write({long_piece_.data(), size_});
            long_piece_.clear();
        } else if (size_ > 0) {
            writing_->size = size_;
            handed_.push_back(static_cast<std::size_t>(writing_ - blocks_.data()));
            changed_.notify_all();
            changed_.wait(lock, [&] { return !free_.empty(); });
            writing_ = &blocks_[free_.front()];
            free_.pop_front();
        }
        if (writing_ == nullptr) {
            changed_.wait(lock, [&] { return !free_.empty(); });
            writing_ = &blocks_[free_.front()];
            free_.pop_front();
        }
        size_ = 0;
    }

    // The deflating thread: each block handed on, in order, into the entry.
    void deflate_blocks()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return finished_ || !handed_.empty(); });
            if (handed_.empty())
                return; // finished, every block deflated
            const std::size_t k = handed_.front();
            lock.unlock();
            // A failure must not leave this thread: it is kept for
            // `finish`, and the blocks after it are only given back.
            if (!failure_) {
                try {
                    zip_.write({blocks_[k].data.get(), blocks_[k].size});
                } catch (...) {
                    failure_ = std::current_exception();
                }
            }
            lock.lock();
            handed_.pop_front();
            free_.push_back(k);
            changed_.notify_all();
        }
    }

    ZipWriter& zip_;
    std::array<Block, BLOCKS> blocks_;
    Block* writing_ = nullptr; // the block being written; null while a long piece is
    std::string long_piece_;
    std::size_t size_ = 0; // written in the block or the long piece
    std::exception_ptr failure_; // of the deflating thread, read once it has ended
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> handed_; // to be deflated, in order
    std::deque<std::size_t> free_;
    bool finished_ = false;
    std::thread deflater_;
};

// "#RRGGBB" of a colour in 0..1.
std::string display_colour(const Colour& colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned{colour_byte(colour.red)},
                  unsigned{colour_byte(colour.green)}, unsigned{colour_byte(colour.blue)});
    return text;
}

// Whether the triangles `corners` (three vertex numbers each) make a closed
// and oriented surface: every edge met exactly once in each direction, so
// that it joins two triangles that agree on which side is out. That is the
// mesh a 3MF object of type model must hold; anything else (a sheet, or a
// mesh with a slit or a flipped triangle) is a surface.
bool closed_and_oriented(const std::vector<std::uint32_t>& corners, std::size_t vertices)
{
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        for (std::size_t k = 0; k < 3; ++k)
            if (corners[t + k] == corners[t + (k + 1) % 3])
                return false;
    return unmatched_sides(corners, vertices) == 0;
}

// The longest <vertex .../> line (three shortest floats of at most 15
// characters) and <triangle .../> line (five numbers of at most 11).
constexpr std::size_t VERTEX_LINE = 30 + 3 * 15;
constexpr std::size_t TRIANGLE_LINE = 48 + 5 * 11;

// Writes the model's XML to `xml`.
void model_xml(const Scene& scene, const Colour& fallback, Text& xml)
{
    constexpr int MATERIALS_ID = 1;
    // The colours in the order their faces come, and the triangles.
    std::map<std::array<float, 3>, int> material_of_colour;
    std::vector<Colour> materials;
    auto material_index = [&](const Colour& colour) {
        const auto [it, added] =
            material_of_colour.try_emplace({colour.red, colour.green, colour.blue}, static_cast<int>(materials.size()));
        if (added)
            materials.push_back(colour);
        return it->second;
    };
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty())
                    material_index(face.colour.value_or(part_colour));
    }

    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<model unit=\"millimeter\" xml:lang=\"en-US\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";
    if (!scene.name.empty())
        xml += "<metadata name=\"Title\">" + xml_text(scene.name) + "</metadata>\n";
    xml += "<metadata name=\"Application\">" + program_banner() + "</metadata>\n";
    xml += "<resources>\n";
    // A group holds one base at least: a scene without triangles has none.
    if (!materials.empty()) {
        xml += "<basematerials id=\"" + std::to_string(MATERIALS_ID) + "\">\n";
        for (const Colour& colour : materials)
            xml += "<base name=\"" + material_name(colour) + "\" displaycolor=\"" + display_colour(colour) + "\"/>\n";
        xml += "</basematerials>\n";
    }

    std::string items;
    const std::string pid_p1 = "\" pid=\"" + std::to_string(MATERIALS_ID) + "\" p1=\"";
    int next_id = MATERIALS_ID + 1;
    PositionVertices vertices;
    CornerWelder<PositionVertices> welder;
    std::vector<std::uint32_t> corners;
    for (const Part& part : scene.parts) {
        const Colour part_colour = part.colour.value_or(fallback);
        int first_material = -1;
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                if (!face.triangles.empty() && first_material < 0)
                    first_material = material_index(face.colour.value_or(part_colour));
        if (first_material < 0)
            continue; // a part without triangles has no mesh to give
        // The part's corners at the same position share a vertex, numbered
        // in the order the triangles first reach them.
        number_corners(part, vertices, welder, corners);
        const std::string id = std::to_string(next_id++);
        // A solid is a model; a sheet, whose mesh has a boundary, is a
        // surface, which 3MF does not take for a volume to be filled.
        const char* type = closed_and_oriented(corners, vertices.positions().size()) ? "model" : "surface";
        xml += "<object id=\"" + id + "\" type=\"" + type + "\" name=\"" + xml_text(part.name) + "\" pid=\"" +
               std::to_string(MATERIALS_ID) + "\" pindex=\"" + std::to_string(first_material) + "\">\n<mesh>\n<vertices>\n";
        for (const std::array<float, 3>& position : vertices.positions()) {
            xml.make_room(VERTEX_LINE);
            xml.put("<vertex x=\"");
            xml.put_number(position[0]);
            xml.put("\" y=\"");
            xml.put_number(position[1]);
            xml.put("\" z=\"");
            xml.put_number(position[2]);
            xml.put("\"/>\n");
        }
        xml += "</vertices>\n<triangles>\n";
        const std::uint32_t* corner = corners.data();
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces) {
                if (face.triangles.empty())
                    continue;
                const int material = material_index(face.colour.value_or(part_colour));
                for (std::size_t t = 0; t < face.triangles.size(); ++t, corner += 3) {
                    xml.make_room(TRIANGLE_LINE);
                    xml.put("<triangle v1=\"");
                    xml.put_count(corner[0]);
                    xml.put("\" v2=\"");
                    xml.put_count(corner[1]);
                    xml.put("\" v3=\"");
                    xml.put_count(corner[2]);
                    xml.put(pid_p1);
                    xml.put_count(static_cast<std::uint32_t>(material));
                    xml.put("\"/>\n");
                }
            }
        xml += "</triangles>\n</mesh>\n</object>\n";
        items += "<item objectid=\"" + id + "\"/>\n";
    }
    xml += "</resources>\n<build>\n";
    xml += items;
    xml += "</build>\n</model>\n";
    xml.finish();
}

constexpr const char* CONTENT_TYPES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "<Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
    "</Types>\n";

constexpr const char* RELATIONSHIPS =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
    "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
    "</Relationships>\n";

} // namespace

std::optional<std::string> three_mf_package(const Scene& scene, const Colour& fallback)
{
    ZipWriter zip;
    if (!zip.add("[Content_Types].xml", CONTENT_TYPES) || !zip.add("_rels/.rels", RELATIONSHIPS))
        return std::nullopt;
    std::size_t triangles = 0;
    for (const Part& part : scene.parts)
        for (const Mesh& mesh : part.meshes)
            for (const Face& face : mesh.faces)
                triangles += face.triangles.size();
    // About 80 bytes of text per triangle.
    zip.expect(4096 + 80 * triangles);
    zip.begin("3D/3dmodel.model");
    {
        Text xml(zip);
        model_xml(scene, fallback, xml);
    }
    if (!zip.end())
        return std::nullopt;
    return zip.finish();
}

} // namespace host
