/*
 * Turns interleaved 16-bit PCM into one in-memory Ogg Vorbis stream with libvorbis. It sets up VBR
 * encoding and the comment block, then writes the three header packets on pages of their own. It
 * feeds the samples in blocks of 1024 frames and drains the analysed packets into pages until the
 * end-of-stream page is out. Every library state is cleared before the bytes are returned.
 */
#include "ogg/OggEncode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace suzuri::oggtool {

std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate,
                               const std::vector<std::string>& comments, double quality) {
    // Nothing has been initialised yet, so returning at once needs no cleanup.
    if (channels < 1 || channels > 2 || rate <= 0) return {};
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A non-zero result means libvorbisenc refused this channel, rate and quality combination;
    // only vi exists at this point, so only vi is cleared.
    if (vorbis_encode_init_vbr(&vi, channels, rate, static_cast<float>(quality)) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "suzuri-ogg");
    for (const std::string& c : comments) vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x53757A75);  // a fixed serial number keeps the output reproducible

    std::vector<uint8_t> out;
    auto writePage = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &headerComment);
    ogg_stream_packetin(&os, &headerCode);
    // The flush loop below puts the header packets on their own pages before any audio page.
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) writePage(page);

    // Samples that do not fill a whole frame are ignored; for example, 5 stereo samples give 2
    // frames.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const size_t kBlock = 1024;
    bool eos = false;
    // Each pass hands over up to kBlock frames. Once all frames are in, a pass makes a zero-length
    // write, which tells libvorbis the input has ended. The loop stops only after the page with
    // the end-of-stream flag has been written.
    for (size_t at = 0; !eos;) {
        // at grows only by n, so it never passes frames and the subtraction cannot wrap.
        const size_t n = std::min(kBlock, frames - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // libvorbis takes one float buffer per channel, so each interleaved sample is
                    // split out by channel and scaled by 1/32768 into the range −1 to 1.
                    buffer[c][i] =
                        samples[(at + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] /
                        32768.0f;
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        // Each finished block is analysed and passed through bitrate management, which may release
        // zero or more packets.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // Once the end-of-stream page is written, no more pages are taken, and the outer
                // loop ends.
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace suzuri::oggtool
