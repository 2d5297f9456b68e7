// Simple filter graphs built from in-memory stream records: which steps come between the
// buffer source and the sink, the volume step, and graph texts that are not simple.
#include "engine/media/filter_graph.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <string>
#include <vector>

namespace {

// Builds filter graphs from stream records made in memory, without any file, and inspects the
// configured result through libavfilter's own structures. Streams supplies one input and one
// output of the same media type, and a test adjusts the encoder context or filter text before
// configuring. The sequence is CreateSimpleFilterGraph, then ConfigureFilterGraph, then a look at
// the filters with Kinds, Has or FindKind. The streams must outlive the graph's use, because the
// graph is made from pointers and references to them.
struct Streams {
    AVFormatContext* context = avformat_alloc_context();
    media::InputStream input;
    media::OutputStream output;

    Streams(AVMediaType type, const char* encoderName) {
        AVStream* st = avformat_new_stream(context, nullptr);
        // With 25 frames per second, one frame lasts 12800 / 25 = 512 ticks.
        st->time_base = AVRational{1, 12800};
        st->r_frame_rate = AVRational{25, 1};
        input.stream = st;
        input.decoderContext.reset(avcodec_alloc_context3(nullptr));
        AVCodecContext& dec = *input.decoderContext;
        dec.codec_type = type;
        if (type == AVMEDIA_TYPE_VIDEO) {
            dec.width = 320;
            dec.height = 240;
            dec.pix_fmt = AV_PIX_FMT_YUV420P;
        } else {
            dec.sample_rate = 44100;
            dec.sample_fmt = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_default(&dec.ch_layout, 2);
        }
        // Comes after the branch so that the decoder's size and pixel format, or its sample rate
        // and layout, are already filled in.
        input.decoded.TakeFrom(dec);
        output.type = type;
        // Without a name there is no encoder, and the context below is a generic one that brings
        // no list of supported formats.
        output.encoder = encoderName ? avcodec_find_encoder_by_name(encoderName) : nullptr;
        output.encoderContext.reset(avcodec_alloc_context3(output.encoder));
        // These are libavfilter's pass-through filters, so any other step in the graph was added
        // by the configuration.
        output.filterText = type == AVMEDIA_TYPE_VIDEO ? "null" : "anull";
    }
    ~Streams() {
        // A channel layout may own memory of its own, so it is released here; the stream that
        // input points to goes with the context.
        av_channel_layout_uninit(&input.filterLayout);
        avformat_free_context(context);
    }
};

// Filter names in the configured graph, e.g. "scale" or "volume".
std::vector<std::string> Kinds(const media::FilterGraph& graph) {
    std::vector<std::string> kinds;
    // Walks the graph's whole list, which also includes filters libavfilter inserts by itself
    // during configuration.
    for (unsigned i = 0; i < graph.graph->nb_filters; ++i)
        kinds.push_back(graph.graph->filters[i]->filter->name);
    return kinds;
}

bool Has(const std::vector<std::string>& kinds, const std::string& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Returns the first filter of that kind, or null if there is none. The filter belongs to the
// graph, so the pointer must not be kept beyond it.
const AVFilterContext* FindKind(const media::FilterGraph& graph, const char* kind) {
    for (unsigned i = 0; i < graph.graph->nb_filters; ++i)
        if (std::string(graph.graph->filters[i]->filter->name) == kind)
            return graph.graph->filters[i];
    return nullptr;
}

// The first half leaves the encoder context unset and expects no conversion steps. The second half
// asks for a size and pixel format and configures the same graph object again, which must then
// gain both steps.
TEST(FilterGraph, VideoWithoutFilterTextHasOnlyTheStepsTheEncoderNeeds) {
    Streams s(AVMEDIA_TYPE_VIDEO, nullptr);
    auto graph = media::CreateSimpleFilterGraph(0, &s.input, s.output);
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, {}), 0);
    std::vector<std::string> kinds = Kinds(*graph);
    EXPECT_TRUE(Has(kinds, "buffer"));
    EXPECT_TRUE(Has(kinds, "buffersink"));
    EXPECT_FALSE(Has(kinds, "scale"));
    EXPECT_FALSE(Has(kinds, "format"));
    EXPECT_TRUE(media::IsStreamInGraph(s.input, *graph));

    s.output.encoderContext->width = 160;
    s.output.encoderContext->height = 120;
    s.output.encoderContext->pix_fmt = AV_PIX_FMT_YUV422P;
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, {}), 0);
    // Read again, since the earlier list describes the first configuration.
    kinds = Kinds(*graph);
    EXPECT_TRUE(Has(kinds, "scale"));
    EXPECT_TRUE(Has(kinds, "format"));
    const AVFilterContext* sink = FindKind(*graph, "buffersink");
    ASSERT_NE(sink, nullptr);
    // The link into the sink carries the negotiated values, so this checks what the encoder would
    // receive and not just that the filters exist.
    EXPECT_EQ(sink->inputs[0]->w, 160);
    EXPECT_EQ(sink->inputs[0]->h, 120);
    EXPECT_EQ(sink->inputs[0]->format, AV_PIX_FMT_YUV422P);
}

// No pixel format is set on the context here; the step has to come from the formats the mpeg4
// encoder itself supports.
TEST(FilterGraph, EncoderFormatListBecomesAFormatStep) {
    Streams s(AVMEDIA_TYPE_VIDEO, "mpeg4");
    auto graph = media::CreateSimpleFilterGraph(0, &s.input, s.output);
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, {}), 0);
    EXPECT_TRUE(Has(Kinds(*graph), "format"));
}

// A volume of 256 means unchanged. The expected text is the volume divided by 256 with six
// decimals, so 512 gives "2.000000".
struct VolumeCase {
    int volume;
    const char* expected; // null: no volume step
};

class FilterGraphVolume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FilterGraphVolume, CarriesTheTaskFactor) {
    Streams s(AVMEDIA_TYPE_AUDIO, "aac");
    auto graph = media::CreateSimpleFilterGraph(0, &s.input, s.output);
    media::FilterSettings settings;
    settings.audioVolume = GetParam().volume;
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, settings), 0);
    const AVFilterContext* volume = FindKind(*graph, "volume");
    // At unit volume the step must be left out altogether, not added with a factor of 1.
    if (!GetParam().expected) {
        EXPECT_EQ(volume, nullptr);
        return;
    }
    ASSERT_NE(volume, nullptr);
    // The name carries the graph's index, 0, and then the input as file and stream, 0:0.
    EXPECT_STREQ(volume->name, "graph 0 volume for input stream 0:0");
    uint8_t* value = nullptr;
    // The option lives in the filter's private data. The call allocates the returned text, which
    // is why it is freed below.
    ASSERT_GE(av_opt_get(volume->priv, "volume", 0, &value), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(value), GetParam().expected);
    av_free(value);
    EXPECT_TRUE(Has(Kinds(*graph), "aformat"));
}

INSTANTIATE_TEST_SUITE_P(Factors, FilterGraphVolume,
                         ::testing::Values(VolumeCase{256, nullptr}, VolumeCase{512, "2.000000"},
                                           VolumeCase{1024, "4.000000"}));

TEST(FilterGraph, ScaleAndPadTextMakesOneSimpleGraph) {
    Streams s(AVMEDIA_TYPE_VIDEO, nullptr);
    // The picture is scaled to 160x90 and placed 15 rows down in a 160x120 frame, leaving 120 - 90
    // - 15 = 15 rows below. The sink must therefore see a height of 120, not 90.
    s.output.filterText = "scale=160:90, pad=160:120:0:15";
    auto graph = media::CreateSimpleFilterGraph(0, &s.input, s.output);
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, {}), 0);
    EXPECT_TRUE(Has(Kinds(*graph), "pad"));
    const AVFilterContext* sink = FindKind(*graph, "buffersink");
    EXPECT_EQ(sink->inputs[0]->h, 120);
}

// Overlay needs two inputs, while a simple graph has one input and one output, so the
// configuration returns an error instead of guessing.
TEST(FilterGraph, TextWithTwoInputsIsRefused) {
    Streams s(AVMEDIA_TYPE_VIDEO, nullptr);
    s.output.filterText = "[a][b]overlay";
    auto graph = media::CreateSimpleFilterGraph(0, &s.input, s.output);
    EXPECT_EQ(media::ConfigureFilterGraph(*graph, {}), AVERROR(EINVAL));
}

TEST(FilterGraph, InputWithoutSourceTakesTheEncoderSettings) {
    Streams s(AVMEDIA_TYPE_AUDIO, "ac3");
    // Differs from the 44100 that Streams gives its decoder, so finding 48000 at the source shows
    // that the encoder settings were used.
    s.output.encoderContext->sample_rate = 48000;
    auto graph = media::CreateSimpleFilterGraph(0, nullptr, s.output);
    media::FilterSettings settings;
    // With a null input there is no decoder to describe the sound, so the output is named here as
    // well.
    settings.lastAudioOutput = &s.output;
    ASSERT_EQ(media::ConfigureFilterGraph(*graph, settings), 0);
    const AVFilterContext* source = FindKind(*graph, "abuffer");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->outputs[0]->sample_rate, 48000);
    // The fixture's own input was never handed to the graph and must not be reported as part of
    // it.
    EXPECT_FALSE(media::IsStreamInGraph(s.input, *graph));
}

} // namespace
