/*
 * Implements the suzuri-ogg command line. encode reads a 16-bit PCM wave file, unescapes the
 * comments and writes the bytes EncodeOgg returns. tone builds a sine wave after optional silence
 * and writes it as a wave file. info opens an Ogg file through the engine's TOggData and prints
 * its format, comments and used loop slots. Run hands dispatch to RunToolCommand; commands raise
 * BadUsage for bad arguments and Failure for bad input, and all output files go through
 * WriteHostFileAtomic.
 */
#include "ogg/OggTool.h"

#include "ogg/OggEncode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "ToolCommand.h"
#include "base/HostPath.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "sound/OggData.h"

namespace suzuri::oggtool {

namespace {

// The escape rules described here are the ones Unescape applies, and info prints comments back in
// the same form.
const char kUsage[] =
    "usage:\n"
    "  suzuri-ogg encode IN.wav OUT.ogg [--comment \"KEY=VALUE\"]... [--quality Q]\n"
    "  suzuri-ogg tone OUT.wav --freq HZ --seconds S [--rate R] [--channels C] [--amplitude A]\n"
    "             [--delay S]\n"
    "  suzuri-ogg info FILE.ogg\n"
    "In a comment the two-character sequences \\r, \\n and \\\\ stand for CR, LF and a backslash,\n"
    "so that a COMMENT of several loop lines can be given in one argument.\n";

using tools::BadUsage;
using tools::Failure;

// Parses the whole argument as a finite double. Empty text, trailing characters such as "1.5x",
// and infinite or NaN results all raise BadUsage naming the option.
double Number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v)) {
        throw BadUsage(option + " needs a number, not \"" + text + "\"");
    }
    return v;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[i + 1];
            if (c == 'r' || c == 'n' || c == '\\') {
                out += c == 'r' ? '\r' : c == 'n' ? '\n' : '\\';
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// samples holds channels values per frame, interleaved.
struct Wave {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved
};

// Any 16-bit PCM wave file, mono or stereo, at any rate; chunks other than "fmt " and "data"
// are skipped.
Wave ReadWave(const std::string& path) {
    auto bytes = ReadHostFile(path);
    if (!bytes) throw Failure("cannot read " + path);
    ByteReader r(*bytes);
    // Any read past the end throws EReadError, which the handler at the bottom turns into a
    // Failure.
    try {
        uint8_t id[4];
        r.Read(id, 4);
        r.Skip(4);
        uint8_t form[4];
        r.Read(form, 4);
        if (std::memcmp(id, "RIFF", 4) != 0 || std::memcmp(form, "WAVE", 4) != 0) {
            throw Failure(path + ": not a RIFF wave file");
        }
        Wave w;
        // Walks the chunks while a full 8-byte chunk header remains, and stops at the first data
        // chunk, so later chunks are never looked at.
        while (r.Remaining() >= 8) {
            r.Read(id, 4);
            const uint32_t size = r.ReadU32();
            if (size > r.Remaining()) throw Failure(path + ": a chunk runs past the end");
            // chunk covers only this chunk's bytes, so reads inside it cannot spill into the next
            // chunk. The outer reader then skips the body, plus the pad byte that follows an
            // odd-sized chunk when such a byte is present.
            ByteReader chunk(r.Current(), size);
            r.Skip(size + (size & 1 && r.Remaining() > size ? 1 : 0));
            if (std::memcmp(id, "fmt ", 4) == 0) {
                const uint16_t tag = chunk.ReadU16();
                w.channels = chunk.ReadU16();
                w.rate = static_cast<int>(chunk.ReadU32());
                // Skips the byte rate and block align, which are not checked against the channels
                // and bits.
                chunk.Skip(6);
                const uint16_t bits = chunk.ReadU16();
                if (tag != 1 || bits != 16 || w.channels < 1 || w.channels > 2 || w.rate <= 0) {
                    throw Failure(path + ": only 16-bit PCM, mono or stereo, can be encoded");
                }
            } else if (std::memcmp(id, "data", 4) == 0) {
                // A data chunk can only be read once the channel count is known.
                if (w.channels == 0) throw Failure(path + ": \"data\" before \"fmt \"");
                // Each sample takes two bytes, and an odd final byte is dropped; a 10-byte data
                // chunk gives 5 samples.
                w.samples.resize(size / 2);
                for (auto& s : w.samples) s = static_cast<int16_t>(chunk.ReadU16());
                return w;
            }
        }
        throw Failure(path + ": no \"data\" chunk");
    } catch (const EReadError&) {
        throw Failure(path + ": the file ends too early");
    }
}

// Writes the fixed 44-byte PCM header, then the samples. Stereo at 44100 Hz gives a byte rate of
// 176400 and a block align of 4. The RIFF size is the data size plus the 36 header bytes that
// follow the size field.
std::vector<uint8_t> WaveBytes(const Wave& w) {
    const auto dataBytes = static_cast<uint32_t>(w.samples.size() * 2);
    const auto channels = static_cast<uint16_t>(w.channels);
    const auto rate = static_cast<uint32_t>(w.rate);
    std::vector<uint8_t> out(44 + size_t{dataBytes});
    uint8_t* p = out.data();
    std::memcpy(p, "RIFF", 4);
    StoreLE32(p + 4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    StoreLE32(p + 16, 16);
    StoreLE16(p + 20, 1);  // PCM
    StoreLE16(p + 22, channels);
    StoreLE32(p + 24, rate);
    StoreLE32(p + 28, rate * channels * 2);
    StoreLE16(p + 32, static_cast<uint16_t>(channels * 2));
    StoreLE16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    StoreLE32(p + 40, dataBytes);
    for (size_t i = 0; i < w.samples.size(); ++i) {
        StoreLE16(p + 44 + i * 2, static_cast<uint16_t>(w.samples[i]));
    }
    return out;
}

void WriteOut(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!WriteHostFileAtomic(path, bytes.data(), bytes.size())) {
        throw Failure("cannot write " + path);
    }
}

// EncodeOgg signals a refusal by returning nothing, and that becomes a Failure here.
std::vector<uint8_t> Encode(const Wave& w, const std::vector<std::string>& comments,
                            double quality) {
    std::vector<uint8_t> out = EncodeOgg(w.samples, w.channels, w.rate, comments, quality);
    if (out.empty()) throw Failure("the encoder refuses this rate, channel count or quality");
    return out;
}

// args[0] is the command word, args[1] the wave file and args[2] the output. Options start at
// index 3, and each one's value is required before its name is even checked.
int EncodeCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 3) throw BadUsage("encode needs IN.wav and OUT.ogg");
    std::vector<std::string> comments;
    double quality = 0.3;
    for (size_t i = 3; i < args.size(); ++i) {
        if (i + 1 >= args.size()) throw BadUsage(args[i] + " needs a value");
        if (args[i] == "--comment") {
            const std::string c = Unescape(args[++i]);
            if (c.find('=') == std::string::npos) throw BadUsage("a comment is KEY=VALUE");
            comments.push_back(c);
        } else if (args[i] == "--quality") {
            quality = Number(args[i], args[i + 1]);
            ++i;
            if (quality < -0.1 || quality > 1.0) throw BadUsage("--quality is -0.1 to 1.0");
        } else {
            throw BadUsage("unknown option " + args[i]);
        }
    }
    // The wave file is read only after every option has parsed, so a bad option fails before any
    // file is touched.
    const Wave w = ReadWave(args[1]);
    // Other rates are still encoded; only a note is printed.
    if (w.rate != 22050 && w.rate != kSampleRate) {
        out << "note: the engine plays only 22050 and 44100 Hz; " << w.rate
            << " Hz is encoded anyway\n";
    }
    const std::vector<uint8_t> ogg = Encode(w, comments, quality);
    WriteOut(args[2], ogg);
    // The last figure counts frames, not interleaved values.
    out << args[2] << ": " << ogg.size() << " bytes, " << w.channels << " ch, " << w.rate << " Hz, "
        << w.samples.size() / static_cast<size_t>(w.channels) << " samples\n";
    return 0;
}

int ToneCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) throw BadUsage("tone needs OUT.wav");
    std::optional<double> freq, seconds;
    // channels is a double, so a value such as 1.5 fails the 1-or-2 check rather than being
    // truncated.
    double rate = kSampleRate, channels = 2, amplitude = 0.5, delay = 0;
    // Options come in name/value pairs, and each value is parsed as a number before its name is
    // looked at. An unknown option with a non-numeric value therefore reports the number error.
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw BadUsage(args[i] + " needs a value");
        const double v = Number(args[i], args[i + 1]);
        if (args[i] == "--freq") {
            freq = v;
        } else if (args[i] == "--seconds") {
            seconds = v;
        } else if (args[i] == "--rate") {
            rate = v;
        } else if (args[i] == "--channels") {
            channels = v;
        } else if (args[i] == "--amplitude") {
            amplitude = v;
        } else if (args[i] == "--delay") {
            delay = v;
        } else {
            throw BadUsage("unknown option " + args[i]);
        }
    }
    if (!freq || !seconds) throw BadUsage("tone needs --freq and --seconds");
    if (*freq < 0 || *seconds <= 0 || *seconds > 600 || delay < 0 || delay > 600 || rate < 1000 ||
        rate > 192000 || (channels != 1 && channels != 2) || amplitude < 0 || amplitude > 1) {
        throw BadUsage(
            "tone: --freq >= 0, --seconds 0-600, --delay 0-600, --rate 1000-192000, "
            "--channels 1 or 2, --amplitude 0-1");
    }
    Wave w;
    w.rate = static_cast<int>(rate);
    w.channels = static_cast<int>(channels);
    // With --delay 0.5 and --seconds 1 at 44100 Hz, there are 22050 silent frames and 66150 frames
    // in all; the zero-filled resize supplies the silence.
    const size_t silent = static_cast<size_t>(std::llround(delay * w.rate));
    const size_t frames = silent + static_cast<size_t>(std::llround(*seconds * w.rate));
    w.samples.resize(frames * static_cast<size_t>(w.channels));
    for (size_t i = silent; i < frames; ++i) {
        // The phase counts from the end of the silence, so the tone starts at a zero crossing;
        // --freq 0 gives all-zero samples.
        const double phase =
            2 * std::numbers::pi * *freq * static_cast<double>(i - silent) / w.rate;
        // The peak is amplitude × 32767, so amplitude 1 stays within int16. Every channel gets the
        // same value.
        const auto s = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
        for (int c = 0; c < w.channels; ++c) w.samples[i * static_cast<size_t>(w.channels) + c] = s;
    }
    WriteOut(args[1], WaveBytes(w));
    out << args[1] << ": " << frames << " samples, " << w.channels << " ch, " << w.rate << " Hz\n";
    return 0;
}

// Reads the file with the engine's own Ogg reader, so the figures are what the engine sees. Any
// EError from that reader reaches the handler in Run.
int InfoCommand(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2) throw BadUsage("info needs one FILE.ogg");
    auto bytes = ReadHostFile(args[1]);
    if (!bytes) throw Failure("cannot read " + args[1]);
    TOggData ogg(65536);
    ogg.Open(std::make_unique<TMemoryStream>(std::move(*bytes)));
    out << "channels: " << ogg.Channels() << "\n"
        << "rate: " << ogg.Rate() << " Hz\n"
        << "samples: " << ogg.Samples() << "\n"
        << "seconds: " << ogg.LengthSeconds() << "\n"
        << "engine PCM bytes: " << ogg.PcmLength() << "\n"
        << "vendor: " << Cp932ToUtf8(ogg.Vendor()) << "\n";
    // These warnings leave the exit status at 0.
    if (ogg.Rate() != 22050 && ogg.Rate() != kSampleRate) {
        out << "warning: the engine plays only 22050 and 44100 Hz\n";
    }
    if (ogg.Channels() != 1 && ogg.Channels() != 2) {
        out << "warning: the engine plays only mono and stereo\n";
    }
    for (const std::string& c : ogg.Comments()) {
        // Comment bytes are treated as CP932 and converted for the terminal.
        std::string shown = Cp932ToUtf8(c);
        // Show line breaks inside a comment the way they are given to `encode`.
        std::string escaped;
        for (char ch : shown) {
            if (ch == '\r') {
                escaped += "\\r";
            } else if (ch == '\n') {
                escaped += "\\n";
            } else {
                escaped += ch;
            }
        }
        out << "comment: " << escaped << "\n";
    }
    bool any = false;
    // Slots equal to a default TLoopEntry are unused and skipped, so the printed slot numbers can
    // have gaps. A count of -1 means the loop repeats without end.
    for (size_t i = 0; i < ogg.Loops().size(); ++i) {
        const TLoopEntry& e = ogg.Loops()[i];
        if (e == TLoopEntry{}) continue;
        any = true;
        out << "loop " << i << ": at " << e.trigger << " s jump to " << e.target << " s, ";
        if (e.count == -1) {
            out << "for ever\n";
        } else {
            out << e.count << " time(s)\n";
        }
    }
    if (!any) out << "loops: none\n";
    return 0;
}

}  // namespace

// An EError from a command becomes a Failure whose message is prefixed with the last argument and
// converted from CP932. A command word that matches nothing falls through to BadUsage.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return tools::RunToolCommand("suzuri-ogg", kUsage, args, out, err, [&] {
        const std::string& cmd = args[0];
        try {
            if (cmd == "encode") return EncodeCommand(args, out);
            if (cmd == "tone") return ToneCommand(args, out);
            if (cmd == "info") return InfoCommand(args, out);
        } catch (const EError& e) {
            throw Failure(args.back() + ": " + Cp932ToUtf8(e.what()));
        }
        throw BadUsage("unknown command " + cmd);
    });
}

}  // namespace suzuri::oggtool
