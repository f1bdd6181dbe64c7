// The formats that reports name, and what they tell the user to do.
#include "other_formats.h"

#include "header_tokens.h"
#include "run.h"

#include <algorithm>
#include <string>

namespace {

// Other image formats, compressed streams and a byte-order mark, by the
// bytes they start with, so that a user who gives one by mistake is told
// what it is and what to do. The bytes whose bits are set in any may hold
// anything (a size, say). A compressed stream names the program that
// decompresses it to standard output; an image that ImageMagick's convert
// reads everywhere names the options that turn it into PPM frames: "" for
// a still, "-coalesce" for an animation, whose frames then need -all.
struct Signature {
    const char* name;
    const char* bytes;
    size_t length;
    unsigned any;
    const char* decompressor = nullptr;
    const char* conversion = nullptr;
};
constexpr const char* STILL = "";
constexpr const char* ANIMATION = "-coalesce";
const Signature UTF8_BYTE_ORDER_MARK = {"a UTF-8 byte-order mark", "\xef\xbb\xbfP", 4, 0};
const Signature signatures[] = {
    {"gzip", "\x1f\x8b", 2, 0, "zcat"},
    {"xz",
     "\xfd"
     "7zXZ\0",
     6, 0, "xzcat"},
    {"zstd", "\x28\xb5\x2f\xfd", 4, 0, "zstdcat"},
    {"bzip2", "BZh", 3, 0, "bzcat"},
    UTF8_BYTE_ORDER_MARK,
    {"a PNG", "\x89PNG\r\n\x1a\n", 8, 0, nullptr, STILL},
    {"a JPEG", "\xff\xd8\xff", 3, 0, nullptr, STILL},
    {"a GIF", "GIF87a", 6, 0, nullptr, ANIMATION},
    {"a GIF", "GIF89a", 6, 0, nullptr, ANIMATION},
    {"a BMP", "BM", 2, 0, nullptr, STILL},
    {"a TIFF", "II*\0", 4, 0, nullptr, STILL},
    {"a TIFF", "MM\0*", 4, 0, nullptr, STILL},
    {"a WebP", "RIFF\0\0\0\0WEBP", 12, 0xf0},  // a size after "RIFF"
    {"a QOI", "qoif", 4, 0},
    {"a JPEG 2000", "\0\0\0\x0cjP  \r\n\x87\n", 12, 0},
    {"a JPEG 2000", "\xff\x4f\xff\x51", 4, 0},
    {"a JPEG XL", "\xff\x0a", 2, 0},
    {"a JPEG XL", "\0\0\0\x0cJXL \r\n\x87\n", 12, 0},
    // The size of a first box, which is far below 2^24 bytes.
    {"an AVIF", "\0\0\0\0ftypavif", 12, 0x08},
    {"a HEIF", "\0\0\0\0ftypheic", 12, 0x08},
    {"a HEIF", "\0\0\0\0ftypmif1", 12, 0x08},
    {"an OpenEXR", "\x76\x2f\x31\x01", 4, 0},
    {"a Photoshop", "8BPS", 4, 0},
    {"a farbfeld", "farbfeld", 8, 0},
    {"an ICO", "\0\0\1\0", 4, 0},
    {"a PFM (floating-point)", "PF\n", 3, 0},
    {"a PFM (floating-point)", "Pf\n", 3, 0},
    {"a PHM (half-float)", "PH\n", 3, 0},
    {"a PHM (half-float)", "Ph\n", 3, 0},
    {"a PDF", "%PDF", 4, 0},
};

// Whether the first have bytes at start agree with the signature, and
// whether they are all of it.
struct Agreement {
    bool agrees;
    bool whole;
};

Agreement agreement(const Signature& signature, const unsigned char* start, size_t have)
{
    size_t compared = std::min(have, signature.length);
    for (size_t i = 0; i < compared; ++i)
        if (!(signature.any >> i & 1) && start[i] != static_cast<unsigned char>(signature.bytes[i]))
            return Agreement{false, false};
    return Agreement{true, have >= signature.length};
}

// The signature that the have bytes at start are whole, if any.
const Signature* signature_of(const unsigned char* start, size_t have)
{
    for (const Signature& signature : signatures)
        if (agreement(signature, start, have).whole)
            return &signature;
    return nullptr;
}

}  // namespace

bool names_other_format(const unsigned char* start, size_t have)
{
    return signature_of(start, have) != nullptr;
}

bool may_start_other_format(const unsigned char* start, size_t have)
{
    for (const Signature& signature : signatures)
        if (agreement(signature, start, have).agrees)
            return true;
    return false;
}

void not_of_the_family(const InputStream& stream)
{
    const Signature* signature = signature_of(stream.block + stream.at, stream.end - stream.at);
    std::string subject = input_subject(stream);
    std::string word = stream.named ? pm_shellword(stream.name.c_str()) : "";
    const char* file = word.empty() ? "FILE" : word.c_str();
    // A command that decompresses or cuts the input serves its first image
    // alone: for a later one it would undo the images before it.
    if (signature && stream.image > 1 &&
        (signature->decompressor || signature->bytes == UTF8_BYTE_ORDER_MARK.bytes))
        input_error(stream,
                    "%s %s %s, which no PBM, PGM, PPM or PAM image %s: the images before it are "
                    "read, but it cannot be",
                    subject.c_str(), signature->decompressor ? "is" : "starts with",
                    signature->decompressor ? (std::string(signature->name) + "-compressed").c_str()
                                            : signature->name,
                    signature->decompressor ? "is" : "has");
    if (signature && signature->decompressor)
        input_error(stream, "%s is %s-compressed: decompress it first, for example %s %s | %s ...",
                    subject.c_str(), signature->name, signature->decompressor, file,
                    imagestream_run.program_name);
    if (signature && signature->bytes == UTF8_BYTE_ORDER_MARK.bytes)
        input_error(stream,
                    "%s starts with %s, which no PBM, PGM, PPM or PAM image has: remove its first "
                    "three bytes, for example tail -c +4 %s | %s ...",
                    subject.c_str(), signature->name, file, imagestream_run.program_name);
    // The command converts a whole input, which a later image is not.
    if (signature && signature->conversion && stream.image == 1) {
        bool animation = *signature->conversion != '\0';
        input_error(stream,
                    "%s is %s image, not a PBM, PGM, PPM or PAM image: convert it to PPM first, "
                    "for example convert %s%s%s ppm:- | %s%s ...",
                    subject.c_str(), signature->name, file, animation ? " " : "",
                    signature->conversion, imagestream_run.program_name, animation ? " -all" : "");
    }
    if (signature)
        input_error(stream,
                    "%s is %s image, not a PBM, PGM, PPM or PAM image: convert it to PPM first",
                    subject.c_str(), signature->name);
    input_error(stream, "%s is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)",
                subject.c_str());
}
