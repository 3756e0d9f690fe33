/*
 * Renders synthetic grey camera frames of symbols for decoder tests, and checks a decoder's
 * reported corners against where the symbols were drawn. renderFrame takes each SymbolPlacement
 * through drawUpright, which builds a supersampled upright picture of modules, quiet zone and
 * surround band. It then warps that picture onto the frame through the homography that sends its
 * corners to placedCorners, whose points come from project's tilt, perspective and turn. The
 * finished scene passes through a fixed chain of degradations: surface, lighting, reflections and
 * shadow, motion blur, Gaussian blur, noise, JPEG and an optional colour copy. Most random draws
 * come from frameRng(style.seed, salt), with a distinct salt per stage and per symbol, so a given
 * style always gives the same frame.
 */
#include "frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Square modules become 8×8 blocks through a nearest-neighbour resize; the later perspective warp
// resamples them down to frame pixels.
constexpr int kSourcePixelsPerModule = 8;  // supersampling of the drawn symbol
constexpr int kDotSourcePixelsPerModule = 16;  // round dots need finer supersampling to stay round
// For a 640-wide frame this gives a focal length of about 557 pixels, the distance that project
// divides depth by.
constexpr double kFocalPerWidth = 0.87;    // focal length of a 60-degree lens, per frame width
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
// Clutter blocks beyond the quiet zone: how many per module of the band's
// length, and their sides, in modules.
constexpr double kClutterBlocksPerModule = 1.5;
// Block sides are drawn uniformly between these bounds and scaled by the source pixels per module,
// so with 8 pixels a side runs from 3 to 24 pixels.
constexpr double kClutterMinModules = 0.4;
constexpr double kClutterMaxModules = 3.0;
// Points per pixel of motion length that build the motion blur kernel.
constexpr int kMotionSamplesPerPixel = 8;

// Maps a point of the symbol plane (module units, origin at the symbol's
// top-left module corner) into the frame: tilt out of the picture, central
// projection with the symbol's centre kept in place and scale, then the
// in-plane turn.
cv::Point2d project(const SymbolPlacement& s, double focal, double u, double v) {
    // Centring on the symbol's middle makes the centre module corner map to s.center: u = cols/2,
    // v = rows/2 give x = y = z2 = 0, a scale of 1 and no turn offset.
    const double x = (u - s.cols / 2.0) * s.modulePixels;
    const double y = (v - s.rows / 2.0) * s.modulePixels;
    const double ax = s.tiltXDegrees * kDegrees;
    const double ay = s.tiltYDegrees * kDegrees;
    // about the vertical axis, then the horizontal one
    const double x1 = x * std::cos(ax);
    // Turning about the vertical axis trades width for depth, so x = 10 at 60 degrees gives x1 = 5
    // and z1 ≈ 8.66.
    const double z1 = x * std::sin(ax);
    const double y2 = y * std::cos(ay) - z1 * std::sin(ay);
    const double z2 = y * std::sin(ay) + z1 * std::cos(ay);
    // Points pushed away from the camera (z2 > 0) shrink towards the centre and nearer ones grow,
    // which is the perspective foreshortening.
    const double scale = focal / (focal + z2);
    const double px = x1 * scale;
    const double py = y2 * scale;
    const double r = s.rotationDegrees * kDegrees;
    return {s.center.x + px * std::cos(r) - py * std::sin(r),
            s.center.y + px * std::sin(r) + py * std::cos(r)};
}

// Modules drawn beyond the symbol: the quiet zone, and a surround band
// unless the surround is the frame's own paper.
int marginModules(const SymbolPlacement& s) {
    // With a quiet zone of 2 and a surround of 3 this gives 5, except that a Paper surround adds
    // nothing.
    return s.quietModules + (s.surround == Surround::Paper ? 0 : s.surroundModules);
}

int sourcePixels(const SymbolPlacement& s) {
    return s.mark == ModuleMark::Dot ? kDotSourcePixelsPerModule : kSourcePixelsPerModule;
}

void drawClutter(cv::Mat& big, const SymbolPlacement& s, const FrameStyle& style, unsigned salt) {
    const int perModule = sourcePixels(s);
    const int m = marginModules(s);
    const cv::Rect inner((m - s.quietModules) * perModule, (m - s.quietModules) * perModule,
                         (s.cols + 2 * s.quietModules) * perModule,
                         (s.rows + 2 * s.quietModules) * perModule);
    cv::Mat layer(big.size(), CV_8UC1, cv::Scalar(style.light));
    cv::RNG rng = frameRng(style.seed, salt + 1);
    // The outer edge of the margin is (cols + 2m) by (rows + 2m) modules, so its perimeter is
    // 2(cols + rows + 4m). For cols = rows = 10 and m = 5 that is 80, and with a 3-module band it
    // gives 80·3·1.5/2 = 180 blocks.
    const double perimeter = 2.0 * (s.cols + s.rows + 4 * m);
    const int blocks = static_cast<int>(perimeter * s.surroundModules * kClutterBlocksPerModule / 2);
    for (int i = 0; i < blocks; ++i) {
        const int w = static_cast<int>(rng.uniform(kClutterMinModules, kClutterMaxModules) * perModule);
        const int h = static_cast<int>(rng.uniform(kClutterMinModules, kClutterMaxModules) * perModule);
        // Starting from −w and −h lets blocks begin off the top or left edge and still reach in,
        // so the edges get as much clutter as the middle.
        const cv::Point corner(rng.uniform(-w, big.cols), rng.uniform(-h, big.rows));
        // OpenCV's integer uniform excludes its upper bound, so the +1 lets a block be as light as
        // the paper.
        const int gray = rng.uniform(style.dark, style.light + 1);
        cv::rectangle(layer, cv::Rect(corner, cv::Size(w, h)), cv::Scalar(gray), cv::FILLED);
    }
    // The mask is set everywhere except the symbol and its quiet zone, so copyTo replaces only the
    // surround band. Where no block falls, the band takes the light fill of the layer.
    cv::Mat band(big.size(), CV_8UC1, cv::Scalar(255));
    band(inner).setTo(0);
    layer.copyTo(big, band);
}

// One dark module as a dot centred at (cx, cy) in source pixels: flat ink,
// or a crater whose lit half is lighter and whose other half is darker, in
// proportion to the distance from the centre along the light.
void drawDot(cv::Mat& big, const SymbolPlacement& s, const FrameStyle& style, double cx, double cy) {
    // Radius in source pixels: a dotDiameter of 0.8 at 16 pixels per module gives 6.4.
    const double radius = 0.5 * s.dotDiameter * sourcePixels(s);
    const double lx = std::cos(s.craterDegrees * kDegrees);
    const double ly = std::sin(s.craterDegrees * kDegrees);
    // The bounding box is clamped to the image, so a jittered dot at the border is only clipped.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - radius)));
    const int x1 = std::min(big.cols - 1, static_cast<int>(std::ceil(cx + radius)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - radius)));
    const int y1 = std::min(big.rows - 1, static_cast<int>(std::ceil(cy + radius)));
    for (int y = y0; y <= y1; ++y) {
        unsigned char* row = big.ptr<unsigned char>(y);
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x - cx) / radius;
            const double dy = (y - cy) / radius;
            const double r2 = dx * dx + dy * dy;
            // Pixels outside the unit disc keep the light they had, since dark modules are never
            // filled in dot mode.
            if (r2 > 1) continue;
            // The wall facing the light is lit: points towards it along the light.
            const double lit = -(dx * lx + dy * ly);
            row[x] = cv::saturate_cast<unsigned char>(style.dark + s.craterRelief * lit);
        }
    }
}

cv::Mat drawUpright(const SymbolPlacement& s, const FrameStyle& style, unsigned salt) {
    const int perModule = sourcePixels(s);
    const int q = s.quietModules;
    const int m = marginModules(s);
    const int surroundGray = s.surround == Surround::Dark ? style.dark : style.light;
    // The whole margin first takes the surround grey, dark for Dark and light otherwise. The quiet
    // zone and the symbol area are then reset to light.
    cv::Mat modules(s.rows + 2 * m, s.cols + 2 * m, CV_8UC1, cv::Scalar(surroundGray));
    modules(cv::Rect(m - q, m - q, s.cols + 2 * q, s.rows + 2 * q)).setTo(style.light);
    const bool dots = s.mark == ModuleMark::Dot;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.cols; ++c) {
            // In dot mode dark modules stay light here; each one is drawn as a round dot after the
            // resize.
            if (s.modules[r * s.cols + c] && !dots) modules.at<unsigned char>(r + m, c + m) = style.dark;
        }
    }
    cv::Mat big;
    cv::resize(modules, big, cv::Size(), perModule, perModule,
               cv::INTER_NEAREST);
    if (dots) {
        // The salt differs from clutter's salt + 1, so a symbol's dot jitter and its clutter
        // blocks use separate random streams.
        cv::RNG rng = frameRng(style.seed, salt + 101);
        for (int r = 0; r < s.rows; ++r) {
            for (int c = 0; c < s.cols; ++c) {
                if (!s.modules[r * s.cols + c]) continue;
                const double jx = rng.uniform(-s.dotJitter, s.dotJitter);
                const double jy = rng.uniform(-s.dotJitter, s.dotJitter);
                // Pixel centres at whole numbers: a module's centre lies half a pixel before its middle.
                drawDot(big, s, style, (c + m + 0.5 + jx) * perModule - 0.5,
                        (r + m + 0.5 + jy) * perModule - 0.5);
            }
        }
    }
    // Clutter runs last so that it overwrites the band after the resize and after any dots.
    if (s.surround == Surround::Clutter) drawClutter(big, s, style, salt);
    return big;
}

// Zero-mean texture of unit spread at the frame's size.
cv::Mat surfaceTexture(const FrameStyle& style, cv::Size size) {
    // Salt 7 keeps the texture's stream apart from the scratches (11) and the reflections (13).
    cv::RNG rng = frameRng(style.seed, 7);
    cv::Mat texture(size, CV_32FC1);
    switch (style.surface) {
        case Surface::Paper:
            // Paper returns before the normalisation below, since an all-zero texture has no
            // spread to divide by.
            return cv::Mat::zeros(size, CV_32FC1);
        case Surface::Brushed: {
            // Grain drawn out along one direction: noise smeared by a long
            // thin kernel on an upright sheet, turned into the frame.
            const int side = static_cast<int>(std::hypot(size.width, size.height)) + 2;
            cv::Mat sheet(side, side, CV_32FC1);
            rng.fill(sheet, cv::RNG::NORMAL, 0.0, 1.0);
            // A sigma of 12 along x and 0.6 along y streaks the noise horizontally; the rotation
            // then sets the grain's direction.
            cv::GaussianBlur(sheet, sheet, cv::Size(0, 0), 12.0, 0.6);
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(side / 2.0f, side / 2.0f),
                                                         -style.textureDegrees, 1.0);
            cv::Mat turned;
            cv::warpAffine(sheet, turned, turn, sheet.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
            turned(cv::Rect((side - size.width) / 2, (side - size.height) / 2, size.width, size.height))
                .copyTo(texture);
            break;
        }
        case Surface::Ground:
            rng.fill(texture, cv::RNG::NORMAL, 0.0, 1.0);
            cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.2);
            break;
        case Surface::Cast: {
            // Cast: a grid with one value per 24 pixels, cubic-upsampled into soft blotches, plus
            // fine grain and pits.
            cv::Mat coarse(size.height / 24 + 2, size.width / 24 + 2, CV_32FC1);
            rng.fill(coarse, cv::RNG::NORMAL, 0.0, 1.0);
            cv::resize(coarse, texture, size, 0, 0, cv::INTER_CUBIC);
            cv::Mat grain(size, CV_32FC1);
            rng.fill(grain, cv::RNG::NORMAL, 0.0, 0.5);
            cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.0);
            texture += grain;
            // Pits: small dark dots strewn over the surface.
            const int pits = size.area() / 2500;
            for (int i = 0; i < pits; ++i) {
                const cv::Point at(rng.uniform(0, size.width), rng.uniform(0, size.height));
                cv::circle(texture, at, rng.uniform(1, 3), cv::Scalar(-rng.uniform(1.5, 3.5)), cv::FILLED,
                           cv::LINE_AA);
            }
            break;
        }
    }
    cv::Scalar mean, spread;
    cv::meanStdDev(texture, mean, spread);
    // Mean 0 and unit spread make textureGray the texture's standard deviation in grey levels. The
    // spread check skips the division when the texture is constant.
    texture -= mean[0];
    if (spread[0] > 0) texture /= spread[0];
    return texture;
}

// Texture and scratches of the surface, added to the scene.
void applySurface(const FrameStyle& style, cv::Mat& frame) {
    // Returns early when neither the texture nor any scratch would change the frame, avoiding the
    // float round trip.
    if ((style.surface == Surface::Paper || style.textureGray <= 0) && style.scratches <= 0) return;
    cv::Mat wide;
    frame.convertTo(wide, CV_32FC1);
    if (style.surface != Surface::Paper && style.textureGray > 0)
        wide += surfaceTexture(style, frame.size()) * style.textureGray;
    cv::RNG rng = frameRng(style.seed, 11);
    const double reach = std::hypot(frame.cols, frame.rows);
    for (int i = 0; i < style.scratches; ++i) {
        const cv::Point2d at(rng.uniform(0.0, static_cast<double>(frame.cols)),
                             rng.uniform(0.0, static_cast<double>(frame.rows)));
        const double angle = rng.uniform(0.0, CV_PI);
        const double length = rng.uniform(0.1, 0.6) * reach;
        const cv::Point2d d(std::cos(angle) * length / 2, std::sin(angle) * length / 2);
        // The integer uniform(0, 2) yields 0 or 1, so a scratch is equally likely to be lighter or
        // darker by 40–100% of scratchGray.
        const double gray = rng.uniform(0.4, 1.0) * style.scratchGray * (rng.uniform(0, 2) ? 1 : -1);
        // uniform(1, 3) gives a width of 1 or 2 pixels.
        cv::line(wide, at - d, at + d, cv::Scalar(gray), rng.uniform(1, 3), cv::LINE_AA);
    }
    wide.convertTo(frame, CV_8UC1);  // saturates at 0 and 255
}

// Reflections of the surroundings and a hard-edged shadow, after the lighting.
void applyReflectionsAndShadow(const FrameStyle& style, cv::Mat& frame) {
    if (style.reflections <= 0 && style.shadowLoss <= 0) return;
    cv::Mat wide;
    frame.convertTo(wide, CV_32FC1);
    cv::RNG rng = frameRng(style.seed, 13);
    for (int i = 0; i < style.reflections; ++i) {
        cv::Mat band(frame.size(), CV_32FC1, cv::Scalar(0));
        const cv::Point2f centre(static_cast<float>(frame.cols * rng.uniform(0.25, 0.75)),
                                 static_cast<float>(frame.rows * rng.uniform(0.25, 0.75)));
        const cv::Size2f axes(static_cast<float>(frame.cols * rng.uniform(0.2, 0.6)),
                              static_cast<float>(frame.rows * rng.uniform(0.03, 0.12)));
        cv::ellipse(band, cv::RotatedRect(centre, axes, static_cast<float>(rng.uniform(0.0, 180.0))), cv::Scalar(1),
                    cv::FILLED);
        // The blur grows with the ellipse's short axis, so a thin band gets a soft but still
        // narrow glow.
        cv::GaussianBlur(band, band, cv::Size(0, 0), axes.height / 3 + 1);
        // uniform(0, 3) gives 0, 1 or 2, so two reflections in three brighten and one in three
        // darkens.
        wide += band * (rng.uniform(0.5, 1.0) * style.reflectionGray * (rng.uniform(0, 3) ? 1 : -1));
    }
    if (style.shadowLoss > 0) {
        // (nx, ny) is the normal of the shadow edge through shadowPoint. At 0 degrees it is (0,
        // 1): rows from shadowPoint.y + 0.5 down are fully shaded, and the row at shadowPoint.y is
        // half shaded.
        const double nx = -std::sin(style.shadowDegrees * kDegrees);
        const double ny = std::cos(style.shadowDegrees * kDegrees);
        for (int y = 0; y < frame.rows; ++y) {
            float* row = wide.ptr<float>(y);
            for (int x = 0; x < frame.cols; ++x) {
                const double side = (x - style.shadowPoint.x) * nx + (y - style.shadowPoint.y) * ny;
                // An edge of about a pixel: the shade of a near object's sharp edge.
                const double shade = std::clamp(side + 0.5, 0.0, 1.0);
                // Shade multiplies rather than subtracts, so dark modules lose proportionally less
                // than the paper around them.
                row[x] *= static_cast<float>(1.0 - style.shadowLoss * shade);
            }
        }
    }
    wide.convertTo(frame, CV_8UC1);
}

void applyLighting(const FrameStyle& style, cv::Mat& frame) {
    if (style.lighting == Lighting::Even) return;
    cv::Mat light(frame.size(), CV_32FC1);
    const double dx = std::cos(style.lightDegrees * kDegrees);
    const double dy = std::sin(style.lightDegrees * kDegrees);
    // Gradient: 0 at the frame's brightest corner, 1 at the darkest.
    const double low = std::min(0.0, dx * (frame.cols - 1)) + std::min(0.0, dy * (frame.rows - 1));
    const double span = std::abs(dx) * (frame.cols - 1) + std::abs(dy) * (frame.rows - 1);
    for (int y = 0; y < frame.rows; ++y) {
        float* row = light.ptr<float>(y);
        for (int x = 0; x < frame.cols; ++x) {
            if (style.lighting == Lighting::Gradient) {
                // A zero span can only come from a one-pixel frame; t = 0 there avoids a division
                // by zero.
                const double t = span > 0 ? (dx * x + dy * y - low) / span : 0;
                row[x] = static_cast<float>(1.0 - style.lightStrength * t);
            } else {
                const double d2 = (x - style.spotCenter.x) * (x - style.spotCenter.x) +
                                  (y - style.spotCenter.y) * (y - style.spotCenter.y);
                // The spot adds up to lightStrength grey levels at spotCenter, falling off as a
                // Gaussian of width spotRadius, whereas the gradient scales the pixels.
                row[x] = static_cast<float>(style.lightStrength *
                                            std::exp(-d2 / (2 * style.spotRadius * style.spotRadius)));
            }
        }
    }
    cv::Mat wide;
    frame.convertTo(wide, CV_32FC1);
    if (style.lighting == Lighting::Gradient) {
        wide = wide.mul(light);
    } else {
        wide += light;
    }
    wide.convertTo(frame, CV_8UC1);  // saturates at 0 and 255
}

void applyMotionBlur(const FrameStyle& style, cv::Mat& frame) {
    if (style.motionBlurPixels <= 0) return;
    // The kernel's half side covers half the motion length plus one cell for the bilinear spread.
    // A length of 4 gives half = 3 and a 7×7 kernel.
    const int half = static_cast<int>(std::ceil(style.motionBlurPixels / 2)) + 1;
    cv::Mat kernel(2 * half + 1, 2 * half + 1, CV_32FC1, cv::Scalar(0));
    const double dx = std::cos(style.motionBlurDegrees * kDegrees);
    const double dy = std::sin(style.motionBlurDegrees * kDegrees);
    // At least two samples keep samples − 1 from being zero in the step below.
    const int samples = std::max(2, static_cast<int>(style.motionBlurPixels * kMotionSamplesPerPixel));
    // Each point of the path spreads over its four nearest kernel cells.
    for (int i = 0; i < samples; ++i) {
        // t runs evenly from −length/2 to +length/2, so the path is centred on the kernel's middle
        // cell.
        const double t = (static_cast<double>(i) / (samples - 1) - 0.5) * style.motionBlurPixels;
        const double x = half + t * dx;
        const double y = half + t * dy;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0;
        const double fy = y - y0;
        kernel.at<float>(y0, x0) += static_cast<float>((1 - fx) * (1 - fy));
        kernel.at<float>(y0, x0 + 1) += static_cast<float>(fx * (1 - fy));
        kernel.at<float>(y0 + 1, x0) += static_cast<float>((1 - fx) * fy);
        kernel.at<float>(y0 + 1, x0 + 1) += static_cast<float>(fx * fy);
    }
    // Normalising the kernel to sum 1 keeps the frame's overall brightness unchanged.
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(frame, frame, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

void applyNoise(const FrameStyle& style, cv::Mat& frame) {
    if (style.noiseSigma <= 0) return;
    // A signed 16-bit buffer holds negative noise and sums above 255 until the final conversion
    // clamps them.
    cv::Mat noise(frame.size(), CV_16SC1);
    // Noise seeds a generator directly from style.seed rather than through frameRng.
    cv::RNG rng(style.seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, style.noiseSigma);
    cv::Mat wide;
    frame.convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(frame, CV_8UC1);  // saturates at 0 and 255
}

void applyJpeg(const FrameStyle& style, cv::Mat& frame) {
    if (style.jpegQuality <= 0) return;
    std::vector<unsigned char> bytes;
    cv::imencode(".jpg", frame, bytes, {cv::IMWRITE_JPEG_QUALITY, style.jpegQuality});
    // The encode and decode round trip leaves the compression's block artefacts in the frame;
    // decoding as greyscale keeps it single-channel.
    frame = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
}

}  // namespace

cv::RNG frameRng(unsigned seed, unsigned salt) {
    // splitmix64's finaliser
    uint64_t z = (static_cast<uint64_t>(salt) << 32 | seed) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return cv::RNG(z ^ (z >> 31));
}

SymbolCorners placedCorners(const FrameStyle& style, const SymbolPlacement& s, double outsetModules) {
    const double focal = kFocalPerWidth * style.width;
    const double o = outsetModules;
    // Corners run top-left, top-right, bottom-right, bottom-left in the symbol plane, widened on
    // every side by the outset. An outset of 0 gives the symbol's own corners.
    const double us[4] = {-o, s.cols + o, s.cols + o, -o};
    const double vs[4] = {-o, -o, s.rows + o, s.rows + o};
    SymbolCorners corners;
    for (int i = 0; i < 4; ++i) corners[i] = project(s, focal, us[i], vs[i]);
    return corners;
}

bool quietZoneFits(const FrameStyle& style, const SymbolPlacement& s, double marginPixels) {
    // A projected rectangle keeps straight edges, so when its corners lie inside the frame's inset
    // rectangle the quiet zone lies inside as well.
    for (const cv::Point2d& p : placedCorners(style, s, s.quietModules)) {
        if (p.x < marginPixels || p.y < marginPixels || p.x > style.width - 1 - marginPixels ||
            p.y > style.height - 1 - marginPixels)
            return false;
    }
    return true;
}

RenderedFrame renderFrame(const FrameStyle& style, const std::vector<SymbolPlacement>& symbols,
                          const cv::Mat& background) {
    RenderedFrame out;
    cv::Mat frame(style.height, style.width, CV_8UC1, cv::Scalar(style.light));
    if (!background.empty()) {
        // A background must be 8-bit single-channel and of the frame's size; CV_Assert throws
        // otherwise.
        CV_Assert(background.type() == CV_8UC1 && background.size() == frame.size());
        background.copyTo(frame);
    }
    for (size_t index = 0; index < symbols.size(); ++index) {
        const SymbolPlacement& s = symbols[index];
        CV_Assert(static_cast<int>(s.modules.size()) == s.rows * s.cols);
        // The symbol's index serves as the salt, so two identical placements still get different
        // jitter and clutter.
        const cv::Mat source = drawUpright(s, style, static_cast<unsigned>(index));
        const int perModule = sourcePixels(s);
        const double m = marginModules(s);
        const float w = static_cast<float>((s.cols + 2 * m) * perModule);
        const float h = static_cast<float>((s.rows + 2 * m) * perModule);
        const cv::Point2f from[4] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
        const SymbolCorners outer = placedCorners(style, s, m);
        // Frame and source coordinates both put pixel centres at whole
        // numbers; the source's area corners sit half a pixel before them.
        cv::Point2f to[4];
        cv::Point2f fromCentres[4];
        for (int i = 0; i < 4; ++i) {
            to[i] = cv::Point2f(static_cast<float>(outer[i].x), static_cast<float>(outer[i].y));
            fromCentres[i] = from[i] - cv::Point2f(0.5f, 0.5f);
        }
        const cv::Mat homography = cv::getPerspectiveTransform(fromCentres, to);
        // BORDER_TRANSPARENT leaves frame pixels outside the warped picture untouched. The
        // background shows around each symbol, and later symbols paint over earlier ones where
        // they overlap.
        cv::warpPerspective(source, frame, homography, frame.size(), cv::INTER_LINEAR,
                            cv::BORDER_TRANSPARENT);
        // The recorded corners are the symbol's own, without quiet zone or surround, for
        // matchesCorners to compare against.
        out.corners.push_back(placedCorners(style, s));
    }
    // The surface comes before the lighting so its texture is lit as well; reflections and shadow
    // follow the lighting, and the blurs come before the noise so the noise stays sharp.
    applySurface(style, frame);
    applyLighting(style, frame);
    applyReflectionsAndShadow(style, frame);
    applyMotionBlur(style, frame);
    if (style.blurSigma > 0) cv::GaussianBlur(frame, frame, cv::Size(), style.blurSigma);
    applyNoise(style, frame);
    applyJpeg(style, frame);
    if (style.color) {
        // The colour copy repeats the grey value in all three channels and adds no hue.
        cv::cvtColor(frame, out.image, cv::COLOR_GRAY2BGR);
    } else {
        out.image = frame;
    }
    return out;
}

bool matchesCorners(const SymbolCorners& truth, const CvPoint reported[4], double tolerance) {
    auto within = [&](const int order[4]) {
        for (int i = 0; i < 4; ++i) {
            const cv::Point2d d = truth[order[i]] - cv::Point2d(reported[i].x, reported[i].y);
            if (std::hypot(d.x, d.y) > tolerance) return false;
        }
        return true;
    };
    const int asDrawn[4] = {0, 1, 2, 3};
    // Also accepts corners 0 and 2 swapped, the same outline mirrored across its 1–3 diagonal.
    const int swapped[4] = {2, 1, 0, 3};
    // Every corner must lie within tolerance in Euclidean distance. With a tolerance of 2, an
    // error of (1, 1) passes at about 1.41.
    return within(asDrawn) || within(swapped);
}

SymbolPlacement placeSymbol(const SymbolFixture& fixture, cv::Point2d center, double modulePixels,
                            double rotationDegrees, double tiltXDegrees, double tiltYDegrees) {
    SymbolPlacement p;
    // Only the modules, size, centre, scale and angles come from the arguments; every other field
    // keeps the value SymbolPlacement gives it.
    p.modules = fixture.modules;
    p.rows = fixture.rows;
    p.cols = fixture.cols;
    p.center = center;
    p.modulePixels = modulePixels;
    p.rotationDegrees = rotationDegrees;
    p.tiltXDegrees = tiltXDegrees;
    p.tiltYDegrees = tiltYDegrees;
    return p;
}
