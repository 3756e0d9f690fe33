// A network camera end to end: an RTSP server on 127.0.0.1 (gst-rtsp-server)
// streams frames with symbols as JPEG over RTP, and
//   rtspsrc ! decodebin ! videoconvert ! kelvrane
// must deliver every text.
#include <cstdlib>
#include <set>
#include <thread>

#include <gst/rtsp-server/rtsp-server.h>
#include <gtest/gtest.h>

#include "element_pipeline.h"

namespace {

// A server with one stream, /frames, serving its own main context on a thread of its own.
class RtspServer {
public:
    // attach opens the socket in context_, and only after that does get_bound_port give the chosen
    // port; the loop thread starts last, once the source is in place. The mount points take over
    // the factory, and the reference from get_mount_points is dropped once it is added.
    explicit RtspServer(const std::string& launch) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        server_ = gst_rtsp_server_new();
        gst_rtsp_server_set_address(server_, "127.0.0.1");
        gst_rtsp_server_set_service(server_, "0");  // any free port
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(factory, launch.c_str());
        // Shared: every client joins the one running media pipeline.
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
        gst_rtsp_mount_points_add_factory(mounts, "/frames", factory);
        g_object_unref(mounts);
        source_ = gst_rtsp_server_attach(server_, context_);
        port_ = gst_rtsp_server_get_bound_port(server_);
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    // The loop is stopped and its thread joined before anything it uses is freed; the listening
    // source is then removed from the context before the server is released.
    ~RtspServer() {
        g_main_loop_quit(loop_);
        thread_.join();
        GSource* source = g_main_context_find_source_by_id(context_, source_);
        if (source != nullptr) g_source_destroy(source);
        GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
        g_object_unref(server_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/frames"; }
    // False when attach failed or no port was bound.
    bool listening() const { return source_ != 0 && port_ > 0; }

private:
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GstRTSPServer* server_ = nullptr;
    // Id of the listening source in context_, 0 when attach failed.
    guint source_ = 0;
    int port_ = 0;
    std::thread thread_;
};

TEST(RtspCamera, EveryTextArrivesThroughRtspsrc) {
    registerKelvraneElement();
    std::vector<SymbolFixture> symbols;
    // A set, since the client may join at any frame and sees frames repeated; only which texts
    // came matters.
    std::set<std::string> expected;
    for (int n = 1; n <= 4; ++n) {
        symbols.push_back(gstFixture("zint-frame-" + std::to_string(n)));
        expected.insert(symbols.back().text);
    }
    const std::string folder = writeFrameFiles(symbols);
    {
        // The frames over and over, as a camera that keeps streaming: the
        // client may join at any frame.
        RtspServer server("( multifilesrc location=" + folder +
                          "/frame-%d.png start-index=1 stop-index=4 loop=true caps=image/png,framerate=10/1 "
                          "! pngdec ! videoconvert ! video/x-raw,format=I420 ! jpegenc quality=90 "
                          "! rtpjpegpay name=pay0 pt=96 )");
        // pay0 is the name gst-rtsp-server looks for to find the stream's payloader.
        ASSERT_TRUE(server.listening());
        // True once the posted texts, duplicates dropped, are exactly the four expected ones; the
        // looping stream never sends end of stream.
        auto allArrived = [&](const PipelineRun& run) {
            const std::vector<std::string> texts = textsPosted(run);
            return std::set<std::string>(texts.begin(), texts.end()) == expected;
        };
        // protocols=tcp carries RTP inside the RTSP connection instead of UDP; latency=200 sets
        // the jitter buffer in milliseconds.
        const PipelineRun run = runDescription("rtspsrc location=" + server.url() +
                                                   " protocols=tcp latency=200 ! decodebin ! videoconvert "
                                                   "! kelvrane ! fakesink",
                                               60, allArrived);
        EXPECT_EQ(run.error, "");
        const std::vector<std::string> texts = textsPosted(run);
        EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected);
    }
    // Runs after the inner block has destroyed the server, so the frames are only removed once
    // nothing streams them.
    std::system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
