/*
 * Shows modal dialog forms with Dear ImGui on an SDL renderer, and can also draw a form into an
 * offscreen picture. Painter owns an ImGui context, a font atlas that grows with the glyphs of the
 * texts it meets, the edit buffers and the textures made on its renderer. RunModal loops over
 * frames: it polls SDL events and turns close, Enter and Escape into FormActions, Prepare readies
 * the atlas, and Frame builds ImGui's lists and collects the player's actions. Render then draws
 * the lists with SDL_RenderGeometryRaw, and FlushEdits and Carry pass the actions to the FormLogic
 * until one ends the form. Forms keep their texts in CP932, and the painter converts them to UTF-8
 * through a cache. DrawFormPicture runs a fresh Painter on a software renderer for a few frames
 * and copies out the surface's pixels.
 */
#include "platform/sdl/ImGuiForms.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "base/TextConv.h"
#include "platform/FontEnum.h"

namespace suzuri {

namespace {

// Pixel height of the font handed to AddFontFromMemoryTTF; the default font used as a fallback
// ignores it.
constexpr float kFontPixels = 18.0f;
// X offset from the window's left edge where LeftLabel places the control that follows a label, so
// controls on different rows line up.
constexpr float kLabelColumn = 190.0f;
// Width of a control whose own width is zero or less.
constexpr float kControlWidth = 240.0f;
// Target frame length; RunModal sleeps for the rest of it, which gives about 62 frames a second.
constexpr uint32_t kFrameMs = 16;

// Calm ink-and-paper colours: a warm light page, slate accents, dark text.
void ApplyTheme(ImGuiStyle& style) {
    // Starts from ImGui's light style and then overrides rounding, padding and colours.
    ImGui::StyleColorsLight(&style);
    style.WindowRounding = 6.0f;
    style.ChildRounding = 4.0f;
    style.FrameRounding = 4.0f;
    style.GrabRounding = 4.0f;
    style.TabRounding = 4.0f;
    style.PopupRounding = 4.0f;
    style.WindowPadding = ImVec2(14, 12);
    style.FramePadding = ImVec2(8, 5);
    style.ItemSpacing = ImVec2(10, 8);
    style.WindowBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.GrabMinSize = 14.0f;
    ImVec4* c = style.Colors;
    const ImVec4 paper(0.957f, 0.949f, 0.933f, 1.0f);
    const ImVec4 ink(0.16f, 0.18f, 0.21f, 1.0f);
    const ImVec4 slate(0.36f, 0.42f, 0.49f, 1.0f);
    const ImVec4 slateLight(0.55f, 0.61f, 0.68f, 1.0f);
    const ImVec4 slatePale(0.82f, 0.85f, 0.88f, 1.0f);
    c[ImGuiCol_Text] = ink;
    c[ImGuiCol_TextDisabled] = ImVec4(0.55f, 0.56f, 0.58f, 1.0f);
    c[ImGuiCol_WindowBg] = paper;
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = ImVec4(0.99f, 0.99f, 0.98f, 1.0f);
    c[ImGuiCol_Border] = ImVec4(0.70f, 0.71f, 0.73f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.93f, 0.95f, 0.97f, 1.0f);
    c[ImGuiCol_FrameBgActive] = slatePale;
    c[ImGuiCol_TitleBg] = slate;
    c[ImGuiCol_TitleBgActive] = slate;
    c[ImGuiCol_TitleBgCollapsed] = slate;
    c[ImGuiCol_CheckMark] = slate;
    c[ImGuiCol_SliderGrab] = slate;
    c[ImGuiCol_SliderGrabActive] = ink;
    c[ImGuiCol_Button] = ImVec4(0.90f, 0.90f, 0.89f, 1.0f);
    c[ImGuiCol_ButtonHovered] = slatePale;
    c[ImGuiCol_ButtonActive] = slateLight;
    c[ImGuiCol_Header] = slatePale;
    c[ImGuiCol_HeaderHovered] = ImVec4(0.88f, 0.90f, 0.93f, 1.0f);
    c[ImGuiCol_HeaderActive] = slateLight;
    c[ImGuiCol_Separator] = ImVec4(0.78f, 0.78f, 0.78f, 1.0f);
    c[ImGuiCol_Tab] = ImVec4(0.88f, 0.88f, 0.87f, 1.0f);
    c[ImGuiCol_TabHovered] = slatePale;
    c[ImGuiCol_TabActive] = ImVec4(1.0f, 1.0f, 1.0f, 1.0f);
    // Tabs look the same whether or not their window has focus.
    c[ImGuiCol_TabUnfocused] = c[ImGuiCol_Tab];
    c[ImGuiCol_TabUnfocusedActive] = c[ImGuiCol_TabActive];
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.93f, 0.93f, 0.92f, 1.0f);
    c[ImGuiCol_NavHighlight] = slate;
}

// Turns 0xRRGGBB into an opaque ImVec4, ignoring the top byte; for example 0x336699 gives (0.2,
// 0.4, 0.6, 1) because 0x33 = 51 and 51 / 255 = 0.2.
ImVec4 Rgb(uint32_t rgb) {
    return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

// The code points of a UTF-8 text (malformed bytes are skipped).
template <typename F>
void ForEachCodePoint(const std::string& utf8, F&& f) {
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length: below 0x80 it is one byte, 110xxxxx two, 1110xxxx three
        // and 11110xxx four; any other byte gives 0.
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A bad lead byte, or a sequence cut short by the end of the text, is stepped over one
        // byte at a time, so decoding picks up again at the next byte.
        if (n == 0 || i + static_cast<size_t>(n) > utf8.size()) {
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For example C3 A9 gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        // Each continuation byte adds its low six bits; its top two bits are not checked.
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        f(cp);
        i += static_cast<size_t>(n);
    }
}

// What the player did in one frame, carried out after it (a logic may open another dialog).
struct FormAction {
    // Changed names a control whose value or text changed, Pressed names a button, PageShown names
    // the page the player switched to, and Close carries an empty id.
    enum Kind { Changed, Pressed, PageShown, Close } kind;
    std::string id;
};

}  // namespace

// The ImGui context, the font atlas (only the glyphs the forms use, added as new texts appear)
// and the drawing of a form and of ImGui's draw lists with SDL_RenderGeometryRaw.
class ImGuiForms::Painter {
  public:
    // Builds a private context and puts the previous current context back at the end, so making a
    // Painter does not change the current context unless none was current before.
    Painter() {
        IMGUI_CHECKVERSION();
        ImGuiContext* previous = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // With both names null, ImGui writes no settings or log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ApplyTheme(ImGui::GetStyle());
        // The face gives a font file and an index inside it; the whole file is read into
        // fontData_. An empty file name leaves fontData_ empty, so BuildAtlas falls back to
        // ImGui's default font.
        const TFontFaceFile face = FindFontFace("ＭＳ ゴシック");
        fontIndex_ = face.index;
        if (!face.file.empty()) {
            std::ifstream in(face.file, std::ios::binary);
            fontData_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Kana and full-width forms are common enough to have from the start.
        for (uint32_t cp = 0x3000; cp <= 0x30FF; ++cp) glyphs_.insert(static_cast<ImWchar>(cp));
        for (uint32_t cp = 0xFF01; cp <= 0xFF9F; ++cp) glyphs_.insert(static_cast<ImWchar>(cp));
        // The first Prepare builds the atlas with these ranges.
        atlasDirty_ = true;
        ImGui::SetCurrentContext(previous ? previous : context_);
    }
    // Backend shutdown and texture release run with this context current; the inner scope restores
    // the previous context before the context is destroyed.
    ~Painter() {
        {
            Current current(context_);
            if (platformWindow_) ImGui_ImplSDL2_Shutdown();
            ForgetRenderer();
        }
        ImGui::DestroyContext(context_);
    }

    // Makes the painter's context the current one for a while (two painters may exist: the
    // window's and an offscreen shot's).
    class Current {
      public:
        // Stores whichever context was current and switches to the given one; the destructor
        // switches back, so nested uses unwind in order.
        explicit Current(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
            ImGui::SetCurrentContext(context);
        }
        ~Current() { ImGui::SetCurrentContext(previous_); }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

      private:
        ImGuiContext* previous_;
    };
    ImGuiContext* Context() const { return context_; }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // The SDL backend is bound to one window at a time. A new window shuts down the old binding
    // first, while the same window only refreshes the renderer.
    void UseWindow(SDL_Window* window, SDL_Renderer* renderer) {
        if (platformWindow_ != window) {
            if (platformWindow_) ImGui_ImplSDL2_Shutdown();
            ImGui_ImplSDL2_InitForSDLRenderer(window);
            platformWindow_ = window;
            // Tab and the arrow keys move between controls (the backend maps the keys).
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        }
        UseRenderer(renderer);
    }
    // A different renderer drops every texture made on the old one; passing the same renderer
    // keeps them.
    void UseRenderer(SDL_Renderer* renderer) {
        if (renderer_ != renderer) ForgetRenderer();
        renderer_ = renderer;
    }
    // Textures made on the renderer go with it (the display may rebuild its renderer).
    void ForgetRenderer() {
        // The font texture is remade by the next Prepare once a renderer is set. Picture textures
        // are remade on demand by PictureTexture.
        if (fontTexture_) SDL_DestroyTexture(fontTexture_);
        fontTexture_ = nullptr;
        for (auto& [id, picture] : pictures_) SDL_DestroyTexture(picture.texture);
        pictures_.clear();
        renderer_ = nullptr;
    }

    // The UTF-8 form of a CP932 text, converted once; its glyphs join the atlas.
    const char* Utf8(const std::string& cp932) {
        // The cache is keyed by the CP932 text. When it holds more than 8192 entries it is emptied
        // before the new entry is added, which bounds its size but makes earlier returned pointers
        // dangle, so callers use the result at once.
        auto it = utf8_.find(cp932);
        if (it == utf8_.end()) {
            if (utf8_.size() > 8192) utf8_.clear();
            it = utf8_.emplace(cp932, Cp932ToUtf8(cp932)).first;
            // Only a text seen for the first time is scanned for glyphs.
            WantGlyphs(it->second);
        }
        return it->second.c_str();
    }
    // ASCII is already in the default range, and code points above 0xFFFF are not added. Only a
    // glyph new to the set marks the atlas for rebuilding.
    void WantGlyphs(const std::string& utf8) {
        ForEachCodePoint(utf8, [&](uint32_t cp) {
            if (cp < 0x80 || cp > 0xFFFF) return;
            if (glyphs_.insert(static_cast<ImWchar>(cp)).second) atlasDirty_ = true;
        });
    }
    // Every text of the form, before its frame, so that the atlas has their glyphs.
    void Prepare(const Form& form) {
        // Needs to run outside NewFrame/Render because ImGui locks the atlas during a frame. The
        // order matters: converting texts gathers glyphs, a dirty atlas is rebuilt, which drops
        // the font texture, and the texture is then remade.
        Utf8(form.caption);
        auto each = [&](const FormControl& c) {
            Utf8(c.label);
            Utf8(c.text);
            for (const std::string& item : c.items) Utf8(item);
        };
        for (const FormPage& page : form.pages) {
            Utf8(page.title);
            for (const FormControl& c : page.controls) each(c);
        }
        for (const FormControl& c : form.buttons) each(c);
        // Edit buffers can hold typed characters that no control text contains yet.
        for (const auto& [id, text] : edits_) WantGlyphs(text.utf8);
        if (atlasDirty_) BuildAtlas();
        // Without a renderer MakeFontTexture does nothing, and the next Prepare tries again.
        if (!fontTexture_) MakeFontTexture();
    }

    // One frame of the form, drawn into ImGui's lists; the player's actions are appended.
    void Frame(Form& form, std::vector<FormAction>& actions, const ImVec2& origin,
               const ImVec2& size, bool movable) {
        // Runs from NewFrame to Render; Render only reads the lists this produces.
        ImGui::NewFrame();
        // Copied so that a Text control with focus can press the form's default button on Enter.
        defaultButton_ = form.defaultButton;
        ImGui::SetNextWindowPos(origin, ImGuiCond_Always);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        bool open = true;
        ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
        if (!movable) flags |= ImGuiWindowFlags_NoMove;
        // The "###form" suffix keeps the window's id stable while the caption changes, so ImGui
        // keeps the window's state.
        const std::string title = std::string(Utf8(form.caption)) + "###form";
        // Light text on the slate title bar; the body keeps the ink colour.
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.97f, 0.97f, 0.96f, 1.0f));
        ImGui::Begin(title.c_str(), &open, flags);
        ImGui::PopStyleColor();
        // The close box cleared `open`.
        if (!open) actions.push_back({FormAction::Close, {}});
        // A negative child height means fill the window minus that much, which keeps a row free
        // for the button row below.
        const float rowHeight = ImGui::GetFrameHeightWithSpacing() + 8.0f;
        // Tabs appear when there are several pages or when the single page has a title. One
        // untitled page is drawn directly.
        const bool tabs =
            form.pages.size() > 1 || (!form.pages.empty() && !form.pages[0].title.empty());
        if (tabs) {
            if (ImGui::BeginTabBar("pages", ImGuiTabBarFlags_FittingPolicyScroll)) {
                for (size_t i = 0; i < form.pages.size(); ++i) {
                    FormPage& page = form.pages[i];
                    if (!page.visible) continue;
                    // `wanted` forces the tab form.page names, but only until it has been shown.
                    // After that the player's clicks decide which tab is open.
                    const bool wanted = static_cast<int>(i) == form.page && shownPage_ != form.page;
                    // The id after "###" keeps the tab the same item when its title changes.
                    const std::string tab = std::string(Utf8(page.title)) + "###" + page.id;
                    if (ImGui::BeginTabItem(tab.c_str(), nullptr,
                                            wanted ? ImGuiTabItemFlags_SetSelected : 0)) {
                        const int index = static_cast<int>(i);
                        if (shownPage_ != index) {
                            // The tab bar shows a tab other than the shown one while form.page
                            // still equals the shown one: the player clicked, so both are updated
                            // and reported. If form.page already names this tab, a page change
                            // asked for by the logic has arrived, and no action is raised. On the
                            // first frame shownPage_ is -1, so the tab ImGui opens first is not
                            // reported.
                            if (shownPage_ >= 0 && form.page == shownPage_) {
                                // The player chose another tab.
                                form.page = index;
                                shownPage_ = index;
                                actions.push_back({FormAction::PageShown, page.id});
                            } else if (form.page == index) {
                                shownPage_ = index;  // the page asked for has come up
                            }
                        }
                        // ImGui child ids are per window, so every page can reuse the name "page".
                        ImGui::BeginChild("page", ImVec2(0, -rowHeight), false);
                        Controls(page, actions);
                        ImGui::EndChild();
                        ImGui::EndTabItem();
                    }
                }
                ImGui::EndTabBar();
            }
        } else if (!form.pages.empty()) {
            ImGui::BeginChild("page", ImVec2(0, -rowHeight), false);
            Controls(form.pages[0], actions);
            ImGui::EndChild();
        }
        ButtonRow(form, actions);
        ImGui::End();
        ImGui::Render();
    }

    // ImGui's lists onto the renderer; `scale` maps points to the renderer's pixels.
    void Render(float scaleX, float scaleY) {
        // Draw data exists only after ImGui::Render; without a renderer there is nothing to draw
        // on.
        ImDrawData* data = ImGui::GetDrawData();
        if (!data || !renderer_) return;
        float oldX = 1.0f, oldY = 1.0f;
        // The renderer's own scale is saved and restored, so the caller's drawing is not affected.
        // Clip rectangles and vertices are both in points and scaled by SDL.
        SDL_RenderGetScale(renderer_, &oldX, &oldY);
        SDL_RenderSetScale(renderer_, scaleX, scaleY);
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            const ImDrawVert* vertices = list->VtxBuffer.Data;
            const ImDrawIdx* indices = list->IdxBuffer.Data;
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                // Callbacks are skipped, not run.
                if (cmd.UserCallback) continue;
                const ImVec4 r = cmd.ClipRect;
                // An empty or inverted clip rectangle would draw nothing.
                if (r.z <= r.x || r.w <= r.y) continue;
                SDL_Rect clip{static_cast<int>(r.x), static_cast<int>(r.y),
                              static_cast<int>(r.z - r.x), static_cast<int>(r.w - r.y)};
                SDL_RenderSetClipRect(renderer_, &clip);
                // Vertex pointers start at the command's VtxOffset, so the indices, which are
                // relative to that offset, index from there. The vertex count is the rest of the
                // buffer.
                const ImDrawVert* first = vertices + cmd.VtxOffset;
                const auto* bytes = reinterpret_cast<const char*>(first);
                // Position, colour and uv are read from interleaved ImDrawVert records by their
                // field offsets and a stride of sizeof(ImDrawVert). The texture is whatever
                // SDL_Texture was set as the ImGui texture id.
                SDL_RenderGeometryRaw(
                    renderer_, static_cast<SDL_Texture*>(cmd.GetTexID()),
                    reinterpret_cast<const float*>(bytes + offsetof(ImDrawVert, pos)),
                    sizeof(ImDrawVert),
                    reinterpret_cast<const SDL_Color*>(bytes + offsetof(ImDrawVert, col)),
                    sizeof(ImDrawVert),
                    reinterpret_cast<const float*>(bytes + offsetof(ImDrawVert, uv)),
                    sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                    indices + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
            }
        }
        // Clears the clip so later drawing on the renderer is not clipped.
        SDL_RenderSetClipRect(renderer_, nullptr);
        SDL_RenderSetScale(renderer_, oldX, oldY);
    }

    // A new form starts on the page it names, with fresh edit buffers.
    void Begin() {
        // Per-form state is reset, while the glyph set, the UTF-8 cache and picture textures carry
        // over to the next form.
        shownPage_ = -1;
        edits_.clear();
        focused_.clear();
        composition_.clear();
        memoLines_.clear();
    }

    // What the input method is composing (UTF-8), shown under the field being typed in.
    void SetComposition(std::string utf8) {
        // Glyphs of the composed text are queued now; they reach the atlas at the next Prepare.
        WantGlyphs(utf8);
        composition_ = std::move(utf8);
    }

    // The edit fields' texts into their controls before a button or the close box acts, so that
    // what the player typed counts even while the field still has the keyboard.
    void FlushEdits(Form& form, std::vector<FormAction>& actions) {
        // Changed actions are put in front of the existing ones, so Carry reports the new texts to
        // the logic before the Pressed or Close that follows them.
        std::vector<FormAction> changed;
        for (auto& [id, e] : edits_) {
            FormControl* c = form.Find(id);
            // A buffer whose control has left the form is skipped, and so is a read-only memo,
            // whose text is not edited.
            if (!c || (c->kind == FormControlKind::Memo && !c->editable)) continue;
            std::string cp932 = Utf8ToCp932(e.utf8);
            // A buffer that converts back to the control's current text raises no Changed.
            if (cp932 == c->text) continue;
            c->text = cp932;
            e.cp932 = std::move(cp932);
            changed.push_back({FormAction::Changed, id});
        }
        actions.insert(actions.begin(), changed.begin(), changed.end());
    }

  private:
    struct Edit {
        // Lets EditBuffer notice when the logic has changed the control's text, so it reloads the
        // buffer instead of keeping stale typed text.
        std::string cp932;  // the control's text when the buffer was last in step
        std::string utf8;
    };
    // Cached split lines of a read-only memo, keyed by control id and rebuilt when the text
    // differs from cp932.
    struct MemoLines {
        std::string cp932;
        std::vector<std::string> lines;  // UTF-8
    };
    // A texture per picture control id, with its size and the revision last uploaded.
    struct Picture {
        SDL_Texture* texture = nullptr;
        uint32_t revision = 0;
        int width = 0, height = 0;
    };

    void BuildAtlas() {
        ImGuiIO& io = ImGui::GetIO();
        // The atlas is cleared and rebuilt in full from the default range plus every glyph in
        // glyphs_.
        io.Fonts->Clear();
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
        for (ImWchar c : glyphs_) builder.AddChar(c);
        // The ranges are kept in a member because ImGui reads them through a pointer until the
        // atlas is built.
        ranges_.clear();
        builder.BuildRanges(&ranges_);
        ImFont* font = nullptr;
        if (!fontData_.empty()) {
            ImFontConfig config;
            // fontData_ stays owned by the painter; the atlas must not free it.
            config.FontDataOwnedByAtlas = false;
            // FontNo picks the face within a font collection file.
            config.FontNo = fontIndex_;
            config.OversampleH = 2;
            config.OversampleV = 1;
            font =
                io.Fonts->AddFontFromMemoryTTF(fontData_.data(), static_cast<int>(fontData_.size()),
                                               kFontPixels, &config, ranges_.Data);
        }
        // With no font data, or when loading it fails, ImGui's built-in font is used.
        if (!font) io.Fonts->AddFontDefault();
        io.Fonts->Build();
        atlasDirty_ = false;
        // The old texture holds the old atlas pixels, so it is dropped and remade by Prepare.
        if (fontTexture_) SDL_DestroyTexture(fontTexture_);
        fontTexture_ = nullptr;
    }

    void MakeFontTexture() {
        if (!renderer_) return;
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // SDL_PIXELFORMAT_ABGR8888 is stored in memory as R, G, B, A bytes on little-endian
        // machines, which matches the data GetTexDataAsRGBA32 gives. The pitch is w * 4 bytes.
        fontTexture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        // If creation fails, the atlas keeps its old texture id and Prepare retries on the next
        // frame.
        if (!fontTexture_) return;
        SDL_UpdateTexture(fontTexture_, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(fontTexture_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(fontTexture_, SDL_ScaleModeLinear);
        // Draw commands for text then carry this texture as their ImTextureID, which Render passes
        // to SDL.
        io.Fonts->SetTexID(static_cast<ImTextureID>(fontTexture_));
    }

    SDL_Texture* PictureTexture(const FormControl& c) {
        // Pixels must be width * height 32-bit ARGB values; any mismatch or a missing renderer
        // gives null, and Control then draws an empty space of the same size.
        if (!renderer_ || c.width <= 0 || c.height <= 0 ||
            c.pixels.size() != static_cast<size_t>(c.width) * static_cast<size_t>(c.height))
            return nullptr;
        Picture& p = pictures_[c.id];
        // A change of size needs a new texture, because static textures cannot be resized.
        if (p.texture && (p.width != c.width || p.height != c.height)) {
            SDL_DestroyTexture(p.texture);
            p.texture = nullptr;
        }
        if (!p.texture) {
            p.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STATIC, c.width, c.height);
            if (!p.texture) return nullptr;
            p.width = c.width;
            p.height = c.height;
            p.revision = c.revision + 1;  // never equal: the first upload below
        }
        // Pixels are uploaded only when the control's revision differs from the last upload, so an
        // unchanged picture costs nothing per frame.
        if (p.revision != c.revision) {
            SDL_UpdateTexture(p.texture, nullptr, c.pixels.data(), c.width * 4);
            p.revision = c.revision;
        }
        return p.texture;
    }

    // A label in the left column, the control after it.
    void LeftLabel(const FormControl& c) {
        // Without a label the control starts at the cursor instead of at the label column.
        if (c.label.empty()) return;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(Utf8(c.label));
        ImGui::SameLine(kLabelColumn);
    }

    std::string& EditBuffer(const FormControl& c) {
        // Buffers are keyed by control id. The buffer is reloaded from the control when the
        // control's text differs from the one last loaded or committed, or when the buffer is
        // empty but the control's text is not.
        Edit& e = edits_[c.id];
        if (e.cp932 != c.text || (e.utf8.empty() && !c.text.empty())) {
            e.cp932 = c.text;
            e.utf8 = Cp932ToUtf8(c.text);
        }
        return e.utf8;
    }
    void EditDone(FormControl& c, std::vector<FormAction>& actions) {
        // Commits the buffer: the text converted back to CP932 is stored in the control and
        // reported as Changed, unless it equals the current text.
        Edit& e = edits_[c.id];
        std::string cp932 = Utf8ToCp932(e.utf8);
        if (cp932 == c.text) return;
        c.text = cp932;
        e.cp932 = cp932;
        actions.push_back({FormAction::Changed, c.id});
    }

    // The input method's composition under the active field, underlined, and the place for its
    // candidate window.
    void ShowComposition() {
        // Needs to be called right after the input item, because GetItemRect refers to the last
        // item.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        SDL_Rect rect{static_cast<int>(min.x), static_cast<int>(min.y),
                      static_cast<int>(max.x - min.x), static_cast<int>(max.y - min.y)};
        // Tells SDL where the field is so the input method can place its candidate window there;
        // offscreen painters have no window and skip it.
        if (platformWindow_) SDL_SetTextInputRect(&rect);
        if (composition_.empty()) return;
        const ImVec2 size = ImGui::CalcTextSize(composition_.c_str());
        const ImVec2 at(min.x + 4, max.y + 2);
        // The foreground list draws above the whole form, so the box can spill over the controls
        // below the field.
        ImDrawList* draw = ImGui::GetForegroundDrawList();
        draw->AddRectFilled(at, ImVec2(at.x + size.x + 8, at.y + size.y + 6),
                            IM_COL32(255, 255, 240, 255), 3.0f);
        draw->AddRect(at, ImVec2(at.x + size.x + 8, at.y + size.y + 6), IM_COL32(90, 100, 120, 255),
                      3.0f);
        draw->AddText(ImVec2(at.x + 4, at.y + 2), IM_COL32(40, 46, 54, 255), composition_.c_str());
        draw->AddLine(ImVec2(at.x + 4, at.y + size.y + 3),
                      ImVec2(at.x + 4 + size.x, at.y + size.y + 3), IM_COL32(40, 46, 54, 255));
    }

    // A read-only memo: only the lines in view are laid out, so a list of any length scrolls
    // at once.
    void ReadOnlyLines(const FormControl& c, const ImVec2& size) {
        // A new map entry has an empty cp932 and no lines, so the empty-lines check forces the
        // first split even for an empty text. A split always leaves at least one line.
        MemoLines& m = memoLines_[c.id];
        if (m.cp932 != c.text || m.lines.empty()) {
            m.cp932 = c.text;
            m.lines.clear();
            size_t start = 0;
            while (true) {
                // Splits on '\n' and drops a trailing '\r' from each line; for example "a\r\nb\n"
                // gives "a", "b" and a final empty line.
                size_t end = c.text.find('\n', start);
                const size_t stop = end == std::string::npos ? c.text.size() : end;
                size_t cut = stop;
                if (cut > start && c.text[cut - 1] == '\r') --cut;
                m.lines.push_back(Cp932ToUtf8(std::string_view(c.text).substr(start, cut - start)));
                // Glyphs found here during a frame join the atlas at the next Prepare.
                WantGlyphs(m.lines.back());
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.88f, 0.88f, 0.87f, 1.0f));
        ImGui::BeginChild("##lines", size, true, ImGuiWindowFlags_HorizontalScrollbar);
        // The clipper lays out only the rows in view.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(m.lines.size()));
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                ImGui::TextUnformatted(m.lines[static_cast<size_t>(i)].c_str());
        }
        clipper.End();
        ImGui::EndChild();
        ImGui::PopStyleColor();
    }

    void Controls(FormPage& page, std::vector<FormAction>& actions) {
        for (FormControl& c : page.controls) {
            if (!c.visible) continue;
            // The control id is pushed so that every control can use the same "##v" label without
            // clashing.
            ImGui::PushID(c.id.c_str());
            if (c.sameLine) ImGui::SameLine();
            // Disabled controls are drawn greyed and take no input.
            ImGui::BeginDisabled(!c.enabled);
            Control(c, actions);
            ImGui::EndDisabled();
            ImGui::PopID();
        }
    }

    void Control(FormControl& c, std::vector<FormAction>& actions) {
        // Width falls back to kControlWidth when the control's own width is zero or less.
        const float width = c.width > 0 ? static_cast<float>(c.width) : kControlWidth;
        switch (c.kind) {
            case FormControlKind::Label:
                // A colour of 0 uses the theme's text colour; any other value is 0xRRGGBB.
                if (c.colour != 0) {
                    ImGui::TextColored(Rgb(c.colour), "%s", Utf8(c.text));
                } else {
                    ImGui::TextUnformatted(Utf8(c.text));
                }
                break;
            case FormControlKind::Group:
                ImGui::Spacing();
                ImGui::TextColored(ImVec4(0.30f, 0.36f, 0.43f, 1.0f), "%s", Utf8(c.label));
                ImGui::Separator();
                break;
            case FormControlKind::Choice: {
                LeftLabel(c);
                ImGui::SetNextItemWidth(width);
                // A value outside the items shows an empty preview.
                const bool valid = c.value >= 0 && static_cast<size_t>(c.value) < c.items.size();
                const char* preview = valid ? Utf8(c.items[static_cast<size_t>(c.value)]) : "";
                if (ImGui::BeginCombo("##v", preview)) {
                    for (size_t i = 0; i < c.items.size(); ++i) {
                        const bool selected = static_cast<int>(i) == c.value;
                        // Picking the already selected item raises no Changed.
                        if (ImGui::Selectable(Utf8(c.items[i]), selected) && !selected) {
                            c.value = static_cast<int>(i);
                            actions.push_back({FormAction::Changed, c.id});
                        }
                        if (selected) ImGui::SetItemDefaultFocus();
                    }
                    ImGui::EndCombo();
                }
                break;
            }
            case FormControlKind::List: {
                LeftLabel(c);
                const float height = c.height > 0 ? static_cast<float>(c.height) : 160.0f;
                // A width of -FLT_MIN stretches the box to the right edge.
                if (ImGui::BeginListBox("##v", ImVec2(c.width > 0 ? width : -FLT_MIN, height))) {
                    bool onItem = false;
                    for (size_t i = 0; i < c.items.size(); ++i) {
                        const bool selected = static_cast<int>(i) == c.value;
                        // Item indexes are pushed as ids because items may share the same text.
                        ImGui::PushID(static_cast<int>(i));
                        if (ImGui::Selectable(Utf8(c.items[i]), selected,
                                              ImGuiSelectableFlags_AllowDoubleClick)) {
                            onItem = true;
                            if (!selected) {
                                c.value = static_cast<int>(i);
                                actions.push_back({FormAction::Changed, c.id});
                            }
                            // A double click selects the item and sets `activated`; Carry then
                            // presses the form's default button.
                            if (ImGui::IsMouseDoubleClicked(0)) {
                                c.activated = true;
                                actions.push_back({FormAction::Changed, c.id});
                            }
                        }
                        // Hovering counts as being on an item, so a click on an entry is never
                        // taken as a click on the empty part of the box.
                        onItem = onItem || ImGui::IsItemHovered();
                        ImGui::PopID();
                    }
                    // A click on the box but not on an entry clears the choice.
                    if (!onItem && c.value >= 0 && ImGui::IsWindowHovered() &&
                        ImGui::IsMouseClicked(0)) {
                        c.value = -1;
                        actions.push_back({FormAction::Changed, c.id});
                    }
                    ImGui::EndListBox();
                }
                break;
            }
            case FormControlKind::Slider: {
                LeftLabel(c);
                ImGui::SetNextItemWidth(width);
                int v = c.value;
                // The empty format hides the number on the slider; the text beside it shows
                // whatever the control's text holds.
                if (ImGui::SliderInt("##v", &v, c.minimum, c.maximum, "") && v != c.value) {
                    c.value = v;
                    actions.push_back({FormAction::Changed, c.id});
                }
                ImGui::SameLine();
                ImGui::TextUnformatted(Utf8(c.text));
                break;
            }
            case FormControlKind::Check: {
                bool on = c.value != 0;
                if (ImGui::Checkbox(Utf8(c.label), &on)) {
                    c.value = on ? 1 : 0;
                    actions.push_back({FormAction::Changed, c.id});
                }
                break;
            }
            case FormControlKind::Text: {
                LeftLabel(c);
                ImGui::SetNextItemWidth(width);
                // focused_ remembers the ids already given focus since Begin, so focus is asked
                // for once per form rather than every frame.
                if (c.focus && focused_.insert(c.id).second) ImGui::SetKeyboardFocusHere();
                // Enter commits only for fields with `focus`; RunModal leaves Enter alone while a
                // field takes text. Other fields commit when they lose the keyboard after an edit.
                const bool enter = ImGui::InputText(
                    "##v", &EditBuffer(c), c.focus ? ImGuiInputTextFlags_EnterReturnsTrue : 0);
                // The composition is shown only under the field that has the keyboard.
                if (ImGui::IsItemActive()) ShowComposition();
                if (enter) {
                    EditDone(c, actions);
                    if (!defaultButton_.empty())
                        actions.push_back({FormAction::Pressed, defaultButton_});
                } else if (ImGui::IsItemDeactivatedAfterEdit()) {
                    EditDone(c, actions);
                }
                break;
            }
            case FormControlKind::Memo: {
                // A height of -FLT_MIN fills the space left in the page.
                const float height = c.height > 0 ? static_cast<float>(c.height) : -FLT_MIN;
                if (!c.editable) {
                    ReadOnlyLines(c, ImVec2(-FLT_MIN, height));
                    break;
                }
                ImGui::InputTextMultiline("##v", &EditBuffer(c), ImVec2(-FLT_MIN, height));
                if (ImGui::IsItemActive()) ShowComposition();
                if (ImGui::IsItemDeactivatedAfterEdit()) EditDone(c, actions);
                break;
            }
            case FormControlKind::Button:
                if (ImGui::Button(Utf8(c.label))) actions.push_back({FormAction::Pressed, c.id});
                break;
            case FormControlKind::Colour: {
                LeftLabel(c);
                // The value's low 24 bits are 0xRRGGBB.
                ImVec4 rgb = Rgb(c.value & 0xFFFFFF);
                float f[3] = {rgb.x, rgb.y, rgb.z};
                if (ImGui::ColorEdit3("##v", f, ImGuiColorEditFlags_NoInputs)) {
                    // Rounds a channel to the nearest byte; for example 0.5 * 255 + 0.5 = 128.
                    auto byte = [](float v) {
                        return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
                    };
                    const int value =
                        static_cast<int>((byte(f[0]) << 16) | (byte(f[1]) << 8) | byte(f[2]));
                    // A pick that rounds back to the same value raises no Changed.
                    if (value != c.value) {
                        c.value = value;
                        actions.push_back({FormAction::Changed, c.id});
                    }
                }
                if (!c.text.empty()) {
                    ImGui::SameLine();
                    ImGui::TextUnformatted(Utf8(c.text));
                }
                break;
            }
            case FormControlKind::Picture: {
                LeftLabel(c);
                if (SDL_Texture* t = PictureTexture(c)) {
                    // The image is drawn at the control's size with a black border.
                    ImGui::Image(static_cast<ImTextureID>(t),
                                 ImVec2(static_cast<float>(c.width), static_cast<float>(c.height)),
                                 ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1),
                                 ImVec4(0, 0, 0, 1));
                } else {
                    // Keeps the layout the same size while the texture is missing.
                    ImGui::Dummy(ImVec2(static_cast<float>(c.width), static_cast<float>(c.height)));
                }
                break;
            }
        }
    }

    void ButtonRow(Form& form, std::vector<FormAction>& actions) {
        ImGui::Separator();
        const ImGuiStyle& style = ImGui::GetStyle();
        float total = 0;
        for (const FormControl& b : form.buttons) {
            if (!b.visible) continue;
            // Each visible button is at least 96 wide and is followed by one item spacing.
            total +=
                std::max(ImGui::CalcTextSize(Utf8(b.label)).x + style.FramePadding.x * 2, 96.0f) +
                style.ItemSpacing.x;
        }
        // The row is right-aligned: the trailing spacing of the last button is added back. For
        // example, two 96-wide buttons with a spacing of 10 give a total of 212, and the row
        // starts at the content edge minus 202. If the row is too wide, it starts at the window
        // padding.
        ImGui::SetCursorPosX(std::max(style.WindowPadding.x, ImGui::GetWindowContentRegionMax().x -
                                                                 total + style.ItemSpacing.x));
        bool first = true;
        for (const FormControl& b : form.buttons) {
            if (!b.visible) continue;
            if (!first) ImGui::SameLine();
            first = false;
            ImGui::PushID(b.id.c_str());
            ImGui::BeginDisabled(!b.enabled);
            const float w =
                std::max(ImGui::CalcTextSize(Utf8(b.label)).x + style.FramePadding.x * 2, 96.0f);
            if (ImGui::Button(Utf8(b.label), ImVec2(w, 0)))
                actions.push_back({FormAction::Pressed, b.id});
            ImGui::EndDisabled();
            ImGui::PopID();
        }
    }

    // Contexts, window and renderer are not owned, except that the context is created and
    // destroyed by this painter.
    ImGuiContext* context_ = nullptr;
    SDL_Window* platformWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* fontTexture_ = nullptr;
    std::vector<char> fontData_;
    int fontIndex_ = 0;
    std::set<ImWchar> glyphs_;
    ImVector<ImWchar> ranges_;
    // Set when glyphs_ gains a code point and cleared by BuildAtlas.
    bool atlasDirty_ = true;
    std::unordered_map<std::string, std::string> utf8_;
    std::map<std::string, Edit> edits_;
    std::map<std::string, Picture> pictures_;
    // Index of the page shown on screen, or -1 before any requested page has come up.
    int shownPage_ = -1;
    std::string defaultButton_;
    // Ids of Text controls that have already been given keyboard focus since Begin.
    std::set<std::string> focused_;
    std::string composition_;
    std::map<std::string, MemoLines> memoLines_;
};

// Defined here, where Painter is a complete type, because painter_ is a std::unique_ptr<Painter>.
ImGuiForms::ImGuiForms() = default;
ImGuiForms::~ImGuiForms() = default;

namespace {

// Carries out one frame's actions; true when the form closed (`outcome` says with which button).
bool Carry(Form& form, FormLogic& logic, std::vector<FormAction>& actions, FormOutcome& outcome) {
    for (const FormAction& a : actions) {
        switch (a.kind) {
            case FormAction::Changed:
                if (FormControl* c = form.Find(a.id)) {
                    logic.Changed(form, *c);
                    // `activated` comes from a double click in a list; it is reset and then
                    // treated as a press of the default button, if that button exists and is
                    // enabled.
                    if (c->activated) {
                        c->activated = false;
                        FormControl* b = form.Find(form.defaultButton);
                        // Pressed returning true ends the form with that button as the outcome.
                        if (b && b->enabled && logic.Pressed(form, *b)) {
                            outcome.button = b->id;
                            return true;
                        }
                    }
                }
                break;
            case FormAction::Pressed:
                // Disabled or missing buttons are ignored, even if a press was queued.
                if (FormControl* c = form.Find(a.id); c && c->enabled && logic.Pressed(form, *c)) {
                    outcome.button = c->id;
                    return true;
                }
                break;
            case FormAction::PageShown:
                logic.PageShown(form);
                break;
            case FormAction::Close:
                // The close button's handler runs but its answer is ignored: Close ends the form
                // in every case.
                if (FormControl* c = form.Find(form.closeButton)) logic.Pressed(form, *c);
                outcome.button = form.closeButton;
                return true;
        }
    }
    actions.clear();
    return false;
}

}  // namespace

FormOutcome ImGuiForms::RunModal(SDL_Window* window, SDL_Renderer* renderer, Form& form,
                                 FormLogic& logic, const std::function<void()>& backdrop,
                                 const std::function<bool()>& stop) {
    // The painter is made on first use and kept, so its glyph set and text cache serve later
    // forms.
    if (!painter_) painter_ = std::make_unique<Painter>();
    Painter& p = *painter_;
    // The painter's context stays current until RunModal returns.
    Painter::Current current(p.Context());
    p.UseWindow(window, renderer);
    p.Begin();
    form.ClampPage();
    FormOutcome outcome;
    std::vector<FormAction> actions;
    // Text fields take what the input method commits (SDL_TEXTINPUT) and show what it composes.
    const bool textInputWasOn = SDL_IsTextInputActive();
    SDL_StartTextInput();
    const Uint32 windowId = SDL_GetWindowID(window);
    Uint32 lastTick = SDL_GetTicks();
    bool done = false;
    while (!done) {
        const Uint32 frameStart = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // Quitting, or closing this window, closes the form instead of reaching ImGui.
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.windowID == windowId &&
                                       e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                actions.push_back({FormAction::Close, {}});
                continue;
            }
            // Composition and commit events still go on to the backend below. A commit clears the
            // composition and queues the committed text's glyphs.
            if (e.type == SDL_TEXTEDITING) {
                p.SetComposition(e.edit.text);
            } else if (e.type == SDL_TEXTINPUT) {
                p.SetComposition({});
                p.WantGlyphs(e.text.text);
            }
            // A device or target reset loses the renderer's textures. They are forgotten and the
            // same renderer is set again, so Prepare remakes the font texture.
            if (e.type == SDL_RENDER_DEVICE_RESET || e.type == SDL_RENDER_TARGETS_RESET) {
                p.ForgetRenderer();
                p.UseRenderer(renderer);
                continue;
            }
            // Enter and Escape act on the key going down, so a tap shorter than a frame counts.
            if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.windowID == windowId &&
                !ImGui::GetIO().WantTextInput &&
                !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup)) {
                const SDL_Scancode key = e.key.keysym.scancode;
                if (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER) {
                    if (const FormControl* b = form.Find(form.defaultButton); b && b->enabled)
                        actions.push_back({FormAction::Pressed, b->id});
                    continue;
                }
                if (key == SDL_SCANCODE_ESCAPE) {
                    actions.push_back({FormAction::Close, {}});
                    continue;
                }
            }
            ImGui_ImplSDL2_ProcessEvent(&e);
        }
        // `stop` is asked once per frame and asks the form to close like the close box.
        if (stop && stop()) actions.push_back({FormAction::Close, {}});
        p.Prepare(form);
        ImGui_ImplSDL2_NewFrame();
        // DisplaySize is in points, set by the backend's NewFrame. The form is sized to fit and
        // centred; for example, a display of 800x600 and a form of 640x480 give an origin of (80,
        // 60).
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const ImVec2 size(std::min(static_cast<float>(form.width), display.x),
                          std::min(static_cast<float>(form.height), display.y));
        const ImVec2 origin(std::max(0.0f, (display.x - size.x) / 2),
                            std::max(0.0f, (display.y - size.y) / 2));
        p.Frame(form, actions, origin, size, false);
        int outW = 0, outH = 0;
        // Output size is in pixels, so the scale below maps points to pixels; for example, 1600
        // pixels over 800 points gives 2.
        SDL_GetRendererOutputSize(renderer, &outW, &outH);
        // The caller's scene is drawn first, dimmed with black at alpha 96, and the form is drawn
        // over it.
        if (backdrop) backdrop();
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 96);
        SDL_RenderFillRect(renderer, nullptr);
        p.Render(display.x > 0 ? static_cast<float>(outW) / display.x : 1.0f,
                 display.y > 0 ? static_cast<float>(outH) / display.y : 1.0f);
        SDL_RenderPresent(renderer);
        // The window is shown only after a frame has been presented.
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(window);
        // Edit buffers are flushed only when a button press or close is pending, so their texts
        // reach the logic before it acts.
        if (std::any_of(actions.begin(), actions.end(), [](const FormAction& a) {
                return a.kind == FormAction::Pressed || a.kind == FormAction::Close;
            }))
            p.FlushEdits(form, actions);
        done = Carry(form, logic, actions, outcome);
        // The logic can leave CP932 text in form.clipboard; it goes to the system clipboard as
        // UTF-8 and is then cleared.
        if (!form.clipboard.empty()) {
            SDL_SetClipboardText(Cp932ToUtf8(form.clipboard).c_str());
            form.clipboard.clear();
        }
        const Uint32 now = SDL_GetTicks();
        // The logic gets the elapsed milliseconds once at least tickMs have passed. Unsigned
        // subtraction keeps this right across SDL_GetTicks wrap-around.
        if (!done && form.tickMs > 0 && now - lastTick >= static_cast<Uint32>(form.tickMs)) {
            logic.Tick(form, static_cast<int>(now - lastTick));
            lastTick = now;
        }
        const Uint32 spent = SDL_GetTicks() - frameStart;
        // Sleeps the rest of the frame budget; a frame that took longer runs the next one at once.
        if (!done && spent < kFrameMs) SDL_Delay(kFrameMs - spent);
    }
    // Textures are freed because the caller may destroy the renderer; the painter itself stays.
    p.ForgetRenderer();
    if (!textInputWasOn) SDL_StopTextInput();
    return outcome;
}

std::vector<uint32_t> DrawFormPicture(const Form& shown, int& width, int& height,
                                      std::string& error) {
    // Size is clamped to 64..4096 on each side; for example, a form 20 wide is drawn 64 wide.
    width = std::clamp(shown.width, 64, 4096);
    height = std::clamp(shown.height, 64, 4096);
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        error = SDL_GetError();
        return {};
    }
    // A software renderer draws straight into the ARGB8888 surface, whose pixels are read back
    // below.
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) {
        error = SDL_GetError();
        SDL_FreeSurface(surface);
        return {};
    }
    std::vector<uint32_t> pixels;
    {
        // A copy: drawing may move the edit buffers and the shown page of a form.
        Form form = shown;
        // A painter of its own, with its own context, so the window's painter and its state are
        // untouched. `current` is declared after it, so it ends first and restores the context
        // before the painter is destroyed.
        ImGuiForms::Painter painter;
        ImGuiForms::Painter::Current current(painter.Context());
        painter.UseRenderer(renderer);
        painter.Begin();
        form.ClampPage();
        ImGuiIO& io = ImGui::GetIO();
        // No backend runs here, so display size, frame time and an off-screen mouse are set by
        // hand; the mouse far away means nothing is hovered.
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        std::vector<FormAction> actions;
        // A few frames: tabs and auto-sized parts settle after the first.
        for (int frame = 0; frame < 3; ++frame) {
            painter.Prepare(form);
            // Actions from these frames are thrown away; the copy of the form is only drawn.
            actions.clear();
            painter.Frame(form, actions, ImVec2(0, 0), io.DisplaySize, false);
        }
        // The window fills the picture, so black shows only where the window does not cover it,
        // such as at its rounded corners.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        // A scale of 1 because points and pixels are the same here.
        painter.Render(1.0f, 1.0f);
        SDL_RenderPresent(renderer);
        // The picture is row-major, width * height ARGB values. Rows are copied one by one because
        // the surface pitch may be wider than width * 4 bytes.
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(surface->pixels) +
                static_cast<size_t>(y) * static_cast<size_t>(surface->pitch));
            std::copy(row, row + width, pixels.begin() + static_cast<ptrdiff_t>(y) * width);
        }
        // Textures are freed while the renderer still exists, before it is destroyed below.
        painter.ForgetRenderer();
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return pixels;
}

}  // namespace suzuri
