// kelvara-pack: the build-time packer of the page folder.
//
//   kelvara-pack compress FILE BLOB
//       FILE as one Brotli stream (quality 11, the largest standard window), read back before it is
//       written with the program's own lookup and decoder.
//   kelvara-pack table PAGE_DIR MANIFEST BLOB_DIR OUT_DIR [MACHINE]
//       OUT_DIR/packed_data.S, which pulls each blob in with .incbin, and OUT_DIR/packed_table.cpp,
//       the table of keys, blob addresses and file sizes behind packed_table(). MANIFEST lists the
//       page folder's files, one relative path a line; the blob of "a/b.png" is BLOB_DIR/a/b.png.br.
//       Every entry is read back from the table, as the program reads it, and must give its file.
//       With MACHINE (x64, arm64 or x86) the blobs go into OUT_DIR/packed_data.obj instead, a COFF
//       object for Windows toolchains whose assembler has no .incbin (MSVC).
//   kelvara-pack object MACHINE FILE SYMBOL OUT
//       FILE, byte for byte, as a COFF object defining SYMBOL at its start and SYMBOL_end after it.
//
// The compiler never parses the packed bytes: the assembler or this packer copies them in as they are.
#include "content/content_table.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Writes through a temporary beside the target, so an interrupted build leaves no half file.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

std::string compress(const std::string& file) {
    std::string out(BrotliEncoderMaxCompressedSize(file.size()), '\0');
    if (out.empty()) out.resize(file.size() + 1024);  // the bound is 0 only when it overflows
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, file.size(),
                               reinterpret_cast<const std::uint8_t*>(file.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

// Reads `key` back from `table` the way the program reads its own table, with the same lookup and Brotli
// decoder, and throws unless that gives `file` byte for byte: the build checks what the program will read.
void verify(kelvara::content::Table table, const std::string& key, std::string_view file) {
    const std::optional<std::string> read = kelvara::content::lookup(table, key);
    if (!read) throw std::runtime_error("the program cannot read " + key + " back from its table");
    if (*read != file) throw std::runtime_error("the program reads " + key + " back from its table as other bytes");
}

void compress_command(const fs::path& file, const fs::path& blob_path) {
    const std::string bytes = read_file(file);
    const std::string blob = compress(bytes);
    const std::string key = "/" + file.filename().string();
    const kelvara::content::Entry alone[] = {{key, blob, bytes.size()}};
    verify(alone, key, bytes);
    write_file(blob_path, blob);
}

// A C++ string literal for any bytes; octal escapes never run into the next character the way
// hex escapes do.
std::string cpp_literal(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", u);
            out += escape;
        }
    }
    return out + "\"";
}

// A path inside an assembler string.
std::string asm_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> read_manifest(const fs::path& manifest) {
    std::vector<std::string> files;
    std::istringstream lines(read_file(manifest));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) files.push_back(line);
    return files;
}

// Read-only bytes under global names, laid out the way coff_object() writes them.
class CoffData {
public:
    // Starts a new symbol at the next 16-byte boundary and appends the bytes after it.
    void add(const std::string& symbol, std::string_view bytes) {
        bytes_.resize((bytes_.size() + 15) / 16 * 16, '\0');
        mark(symbol);
        bytes_.append(bytes);
    }
    // A symbol right after the bytes added so far.
    void mark(const std::string& symbol) {
        if (bytes_.size() > UINT32_MAX) throw std::runtime_error("packed data over 4 GiB");
        symbols_.emplace_back(symbol, static_cast<std::uint32_t>(bytes_.size()));
    }
    const std::string& bytes() const { return bytes_; }
    const std::vector<std::pair<std::string, std::uint32_t>>& symbols() const { return symbols_; }

private:
    std::string bytes_;
    std::vector<std::pair<std::string, std::uint32_t>> symbols_;
};

void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A COFF object with one read-only data section (.rdata, 16-byte aligned) and one external symbol per
// name: no relocations, no time stamp, so the same input always gives the same file. x86 names carry the
// C compiler's leading underscore; x64 and arm64 names are as they are.
std::string coff_object(std::string_view machine, const CoffData& data) {
    std::uint16_t machine_id;
    std::string prefix;
    if (machine == "x64") {
        machine_id = 0x8664;
    } else if (machine == "arm64") {
        machine_id = 0xAA64;
    } else if (machine == "x86") {
        machine_id = 0x014C;
        prefix = "_";
    } else {
        throw std::runtime_error("unknown machine \"" + std::string(machine) + "\" (x64, arm64 or x86)");
    }
    constexpr std::uint32_t file_header = 20;
    constexpr std::uint32_t section_header = 40;
    const std::string& raw = data.bytes();
    const auto symbol_table = static_cast<std::uint32_t>(file_header + section_header + raw.size());

    std::string out;
    put16(out, machine_id);
    put16(out, 1);  // sections
    put32(out, 0);  // time stamp
    put32(out, symbol_table);
    put32(out, static_cast<std::uint32_t>(data.symbols().size()));
    put16(out, 0);  // no optional header
    put16(out, 0);  // characteristics

    out += std::string(".rdata\0\0", 8);
    put32(out, 0);  // virtual size and address: none in an object
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(raw.size()));
    put32(out, file_header + section_header);
    put32(out, 0);  // relocations
    put32(out, 0);  // line numbers
    put16(out, 0);
    put16(out, 0);
    // Initialised data, 16-byte alignment, readable.
    put32(out, 0x00000040 | 0x00500000 | 0x40000000);
    out += raw;

    std::string strings;
    for (const auto& [name, offset] : data.symbols()) {
        const std::string full = prefix + name;
        if (full.size() <= 8) {
            out += full;
            out += std::string(8 - full.size(), '\0');
        } else {  // a long name lives in the string table, which counts its own four size bytes
            put32(out, 0);
            put32(out, static_cast<std::uint32_t>(4 + strings.size()));
            strings += full;
            strings += '\0';
        }
        put32(out, offset);
        put16(out, 1);  // section number
        put16(out, 0);  // type: not a function
        out += '\x02';  // storage class: external
        out += '\0';    // no auxiliary records
    }
    put32(out, static_cast<std::uint32_t>(4 + strings.size()));
    out += strings;
    return out;
}

void object_command(std::string_view machine, const fs::path& file, const std::string& symbol, const fs::path& out) {
    CoffData data;
    data.add(symbol, read_file(file));
    data.mark(symbol + "_end");
    write_file(out, coff_object(machine, data));
}

void table_command(const fs::path& page_dir, const fs::path& manifest, const fs::path& blob_dir,
                   const fs::path& out_dir, const std::string& machine) {
    struct Packed {
        std::string key;
        fs::path file;
        fs::path blob;
        std::string stored;
        std::size_t size;
    };
    std::vector<Packed> packed;
    for (const std::string& relative : read_manifest(manifest)) {
        const fs::path file = page_dir / relative;
        if (!fs::is_regular_file(file)) throw std::runtime_error("listed but not in the page folder: " + relative);
        const fs::path blob = fs::absolute(blob_dir / (relative + ".br"));
        packed.push_back({"/" + fs::path(relative).generic_string(), file, blob, read_file(blob), fs::file_size(file)});
    }
    std::sort(packed.begin(), packed.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });

    // The table as the program will have it, and every file read back from it with the program's own lookup.
    std::vector<kelvara::content::Entry> entries;
    entries.reserve(packed.size());
    for (const Packed& p : packed) entries.push_back({p.key, p.stored, p.size});
    for (const Packed& p : packed) verify(entries, p.key, read_file(p.file));

    if (!machine.empty()) {
        CoffData data;
        for (std::size_t i = 0; i < packed.size(); ++i)
            data.add("kelvara_packed_" + std::to_string(i), packed[i].stored);
        write_file(out_dir / "packed_data.obj", coff_object(machine, data));
    } else {
        std::ostringstream s;
        s << "// Generated by kelvara-pack: the page folder's files, each one Brotli stream.\n"
             "#if defined(__ELF__)\n"
             "    .section .rodata.kelvara_packed,\"a\",@progbits\n"
             "#elif defined(_WIN32)\n"
             "    .section .rdata,\"dr\"\n"
             "#else\n"
             "    .section .rodata\n"
             "#endif\n";
        for (std::size_t i = 0; i < packed.size(); ++i) {
            const std::string symbol = "kelvara_packed_" + std::to_string(i);
            s << "\n    .globl " << symbol << "\n"
              << "#if defined(__ELF__)\n"
              << "    .hidden " << symbol << "\n"
              << "    .type " << symbol << ", @object\n"
              << "#endif\n"
              << "    .balign 16\n"
              << symbol << ":\n"
              << "    .incbin " << asm_string(packed[i].blob.generic_string()) << "\n"
              << "#if defined(__ELF__)\n"
              << "    .size " << symbol << ", . - " << symbol << "\n"
              << "#endif\n";
        }
        s << "\n#if defined(__ELF__)\n    .section .note.GNU-stack,\"\",@progbits\n#endif\n";
        // Built with -fcf-protection: marked as the compiler marks its own objects (data only, nothing to branch
        // to), so the linker can mark the program as protected.
        s << "#if defined(__CET__) && defined(__ELF__)\n#include <cet.h>\n#endif\n";
        write_file(out_dir / "packed_data.S", s.str());
    }

    std::ostringstream c;
    c << "// Generated by kelvara-pack: the page folder's table of keys and packed files.\n"
         "#include \"content/content_table.h\"\n\n";
    if (!packed.empty()) {
        c << "extern \"C\" {\n";
        for (std::size_t i = 0; i < packed.size(); ++i) c << "extern const char kelvara_packed_" << i << "[];\n";
        c << "}\n\n";
    }
    c << "namespace kelvara::content {\n";
    if (packed.empty()) {
        c << "\nTable packed_table() { return {}; }\n";
    } else {
        c << "namespace {\n\nconst Entry entries[] = {\n";
        for (std::size_t i = 0; i < packed.size(); ++i) {
            c << "    {std::string_view(" << cpp_literal(packed[i].key) << ", " << packed[i].key.size()
              << "), std::string_view(kelvara_packed_" << i << ", " << packed[i].stored.size() << "), "
              << packed[i].size << "},\n";
        }
        c << "};\n\n}  // namespace\n\nTable packed_table() { return entries; }\n";
    }
    c << "\n}  // namespace kelvara::content\n";
    write_file(out_dir / "packed_table.cpp", c.str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "compress") {
            compress_command(args[1], args[2]);
        } else if ((args.size() == 5 || args.size() == 6) && args[0] == "table") {
            table_command(args[1], args[2], args[3], args[4], args.size() == 6 ? args[5] : "");
        } else if (args.size() == 5 && args[0] == "object") {
            object_command(args[1], args[2], args[3], args[4]);
        } else {
            std::cerr << "usage: kelvara-pack compress FILE BLOB\n"
                         "       kelvara-pack table PAGE_DIR MANIFEST BLOB_DIR OUT_DIR [MACHINE]\n"
                         "       kelvara-pack object MACHINE FILE SYMBOL OUT\n";
            return 2;
        }
    } catch (const std::exception& e) {
        std::cerr << "kelvara-pack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
