#pragma once
// The script engine of a movie: the clips on stage as live instances (their timelines, names,
// properties and event scripts), the action interpreter and the built-in objects. It plays the
// movie frame by frame and gives the display list to draw. Time inside the movie (getTimer, the
// random numbers, intervals) follows the frame clock, so the same movie always gives the same
// frames.
//
// Scripts are outside input: actions per frame, call depth, objects and string sizes are capped;
// a script over a cap is stopped with a warning and the movie goes on. Nothing reaches the
// network, and the engine opens no file: a movie beside this one is loaded into a level through
// the host's reader (ScriptHost::readMovie) only; other loading and sending do nothing but warn.

#include "platform/swf/model/movie.h"
#include "platform/swf/script/picture_drawer.h"
#include "platform/swf/script/script_host.h"
#include "platform/swf/script/value.h"
#include "platform/swf/text/text_layout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace platform::swf::script {

struct EngineLimits {
    uint32_t actionsPerFrame = 5'000'000;
    // Wall-clock time the scripts of one frame (or of one pointer or key event) may take; past
    // it the movie's scripts are stopped for good, with one warning.
    std::chrono::milliseconds frameTime{15'000};
    uint32_t callDepth = 200;
    size_t objects = 1'000'000;
    size_t stringBytes = size_t(16) << 20;
    size_t clips = 100'000;
    uint64_t bitmapBytes = uint64_t(256) << 20;  // pixels of BitmapData alive at once, frames' copies included
};

// Clip event bits as stored in placements.
namespace ev {
constexpr uint32_t Load = 0x01, EnterFrame = 0x02, Unload = 0x04, MouseMove = 0x08, MouseDown = 0x10, MouseUp = 0x20,
                   KeyDown = 0x40, KeyUp = 0x80, Data = 0x100, Initialize = 0x200, Press = 0x400, Release = 0x800,
                   ReleaseOutside = 0x1000, RollOver = 0x2000, RollOut = 0x4000, DragOver = 0x8000, DragOut = 0x10000,
                   KeyPress = 0x20000, Construct = 0x40000;
}

// What a script draws into a clip (the drawing methods).
struct Drawing {
    Shape shape;
    std::shared_ptr<const Shape> frozen;  // the shape as last handed to the renderer
    bool filling = false;
    bool hasLine = false;
    int32_t x = 0, y = 0;  // pen, twips
    int32_t fillStartX = 0, fillStartY = 0;
    // Bitmap fills follow their BitmapData as it changes: the layer of each and its source.
    std::vector<std::pair<size_t, Object*>> bitmapFills;
    bool empty() const { return shape.layers.empty(); }
};

// A live display object.
struct Clip {
    enum Kind : uint8_t { Sprite, Shape, Button, Text, EditText, Morph, Other };
    Kind kind = Other;
    Clip* parent = nullptr;
    Object* obj = nullptr;  // the script object (sprites, buttons, text fields)
    uint16_t characterId = 0;
    int32_t depth = 0;  // script depth: the stored depth - 16384
    std::string name;
    Matrix matrix;
    ColorTransform cx;
    uint16_t ratio = 0;
    int32_t clipDepth = 0;  // script depth masked up to, 0 for none
    bool isClipper = false;
    uint8_t blend = 0;
    std::shared_ptr<const FilterList> filters;  // from its placement or set by a script
    bool visible = true;
    bool cacheAsBitmap = false;
    std::optional<Rgba> opaqueBackground;
    std::optional<ScrollArea> scrollRect;
    // Scale and rotation as a script last set them (a matrix does not keep their signs).
    double xscale = 100, yscale = 100, rotation = 0;
    bool transformKnown = false;
    bool scriptMoved = false;   // the timeline no longer moves it
    bool fromTimeline = false;  // placed by a frame (not by a script)
    uint32_t placedFrame = 0;   // the parent's frame (0-based) whose placement made it
    // Sprite timeline
    const std::vector<Frame>* frames = nullptr;
    uint32_t frame = 0;  // shown, 0-based
    bool playing = true;
    bool started = false;  // its first frame has been set up
    std::map<int32_t, std::unique_ptr<Clip>> children;
    // Movies of version 5 and earlier: objects the timeline placed on this one's depth while it
    // held it, drawn beneath it (the latest placed lowest).
    std::vector<std::unique_ptr<Clip>> beneath;
    std::shared_ptr<const std::vector<PlaceOp::ClipAction>> clipActions;
    std::unique_ptr<Drawing> drawing;
    // A BitmapData shown by attachBitmap, and the shape last made of its pixels.
    Object* bitmap = nullptr;
    bool bitmapSmooth = false;
    std::shared_ptr<const swf::Shape> bitmapShape;
    Clip* maskClip = nullptr;    // setMask
    Clip* maskedClip = nullptr;  // whom this one masks
    // Buttons
    uint8_t buttonState = 1;       // 1 up, 2 over, 4 down
    uint8_t shownButtonState = 0;  // the state whose sprites are its children now
    // Sounds: the levels of this clip's Sound objects
    SoundLevels soundLevels;
    // Text fields: the definition (copied when a script changes it) and how the field looks
    std::shared_ptr<swf::EditText> field;
    bool border = false, background = false;
    Rgba borderColor{0, 0, 0, 255}, backgroundColor{255, 255, 255, 255};
    std::string autoSize = "none";
    std::u32string text;
    bool textSet = false;
    bool textHtml = false;     // `text` is markup, set through htmlText on a field that reads it
    std::optional<bool> html;  // a script's choice of whether the field reads markup
    std::string variable;
    // The selection of a text field: where it was begun and where the caret is.
    int32_t selAnchor = 0, selCaret = 0;
    int32_t scroll = 1;  // the first line shown
    bool condenseWhite = false;
    uint64_t serial = 0;
    bool loadDone = false;
    bool unloading = false;
    bool dynamic = false;  // made by a script: removeMovieClip may remove it
};

class Engine {
public:
    explicit Engine(std::shared_ptr<const Movie> movie, EngineLimits limits = {}, ScriptHost host = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Movie& movie() const { return *movie_; }
    uint8_t version() const { return version_; }
    // The version whose rules the running code follows: code inside a function is of version 5 at
    // least, functions having come with it, even in older movies.
    uint8_t codeVersion() const;
    const ScriptHost& host() const { return host_; }

    // Shows the first frame.
    void start();
    // One frame as the movie plays.
    void tick();
    // The host moves the main timeline to `frame` (0-based) without following its scripts' jumps.
    void hostGoto(uint32_t frame);
    uint32_t rootFrame() const;
    void setRootPlaying(bool playing);

    // The display list as it now stands.
    const DisplayState& state();

    // Pointer in stage twips; key codes are the script's key codes.
    void pointerMove(double x, double y);
    void pointerDown();
    void pointerUp();
    void keyDown(int code, int ascii);
    void keyUp(int code, int ascii);
    // Whether the pointer is over a button (the widget shows a hand).
    bool pointerOverButton() const { return hover_ && hover_->kind == Clip::Button; }

    const std::vector<std::string>& warnings() const { return warnings_; }
    size_t objectCount() const { return heap_.size(); }
    // Milliseconds of movie time (the frame clock).
    double timeMs() const { return timeMs_; }
    // Actions run by the last frame.
    uint64_t lastFrameActions() const { return lastActions_; }
    // Whether the scripts ran past the time budget of a frame and were stopped for good; the
    // warning that says so is stopMessage().
    bool scriptsStopped() const { return stopped_; }
    std::string stopMessage() const;
    // Runs no script from here on (a replay of a movie whose scripts were stopped).
    void stopScripts() { stopped_ = stopWarned_ = true; }

    // -- used by the interpreter and the built-ins
    void warn(const std::string& what);
    Object* newObject(Object* proto = nullptr);
    Object* newArray(std::vector<Value> elems = {});
    Object* newFunction(NativeFn fn, int length = 0);
    Object* newString(const std::string& s);
    // Pixels for a BitmapData (copied from `from` when given, else transparent black); a script
    // over the pixel budget is stopped.
    std::shared_ptr<DecodedPixels> newPixels(uint32_t width, uint32_t height, const std::vector<uint32_t>* from);
    Value get(const Value& target, const std::string& name);
    Value resolveMissing(Object* o, const std::string& name, const Value& self);
    // `resolve`: a name found nowhere asks __resolve.
    Value getMember(Object* o, const std::string& name, const Value& self, bool resolve = true);
    void set(Object* o, const std::string& name, const Value& v);
    bool hasProperty(Object* o, const std::string& name);
    bool deleteProperty(Object* o, const std::string& name);
    Property* findOwn(Object* o, const std::string& name);  // seen by every version
    Property* ownProperty(Object* o, const std::string& name);
    void define(Object* o, const std::string& name, Value v, uint8_t flags = kDontEnum);
    void defineMethod(Object* o, const std::string& name, NativeFn fn, int length = 0);
    std::vector<std::string> enumerate(Object* o);
    Value call(const Value& fn, const Value& self, Args args);
    Value construct(const Value& ctor, Args args);
    Value callMethod(const Value& self, const std::string& name, Args args);
    Object* toObject(const Value& v);
    Value toPrimitive(const Value& v, bool preferString = false);
    bool instanceOf(Object* o, Object* ctor);
    bool caseSensitive() const { return version_ >= 7; }
    std::string checkString(std::string s);
    Object* global() const { return global_; }
    Clip* rootClip() const { return root_.get(); }
    std::mt19937& rng() { return rng_; }

    // Clips
    Clip* clipOf(const Value& v) const;
    Clip* resolveTarget(Clip* base, const std::string& path);
    std::string targetPath(Clip* c, bool slash) const;
    Value clipProperty(Clip* c, int index);
    void setClipProperty(Clip* c, int index, const Value& v);
    bool clipMember(Clip* c, const std::string& name, Value& out);
    bool setClipMember(Clip* c, const std::string& name, const Value& v);
    Clip* childByName(Clip* c, const std::string& name);
    void gotoFrame(Clip* c, uint32_t frame, bool play);
    std::optional<uint32_t> frameOf(Clip* c, const Value& v);
    Clip* attachClip(Clip* parent, uint16_t characterId, const std::string& name, int32_t depth, Object* init);
    // Object.registerClass: the constructor a sprite's instances are made by (null: none).
    void registerClipClass(uint16_t characterId, Object* ctor);
    Clip* duplicateClip(Clip* c, const std::string& name, int32_t depth, Object* init);
    Clip* attachBitmap(Clip* parent, Object* bitmap, int32_t depth, bool smooth);
    Clip* createTextField(Clip* parent, const std::string& name, int32_t depth, double x, double y, double w, double h);
    EditText& fieldOf(Clip* c);
    const EditText& fieldDef(Clip* c);  // the field as it now is, without copying it
    bool readsMarkup(Clip* c);
    Clip* variableScope(Clip* field);
    void removeClip(Clip* c);
    void swapDepths(Clip* c, int32_t depth);
    int32_t nextHighestDepth(Clip* c) const;
    Matrix worldMatrix(const Clip* c) const;
    Rect bounds(Clip* c, const Matrix& to);
    bool hitTestPoint(Clip* c, double x, double y, bool shape);
    void setMask(Clip* c, Clip* mask);
    Drawing& drawing(Clip* c);
    // BitmapData.draw and loadBitmap: the drawer (null when the host gives none) and what a clip
    // shows, placed by `at` (twips) with its mask, itself neither moved nor hidden.
    PictureDrawer* drawer();
    std::optional<DisplayObject> drawnContent(Clip* c, const Matrix& at);
    void changed() { dirty_ = true; }
    void startDrag(Clip* c, bool lockCenter, std::optional<Rect> box);
    // Keyboard focus: the focused clip shows a yellow frame round its bounds. Moving it tells the
    // clips and the Selection listeners; a text field given the focus has all its text selected.
    void setFocus(Clip* c);
    Clip* focus() const { return focus_; }
    // The focused text field whose selection scripts see (none while the focus is being moved).
    Clip* selectionField() const;
    Object* selectionObject = nullptr;
    void stopDrag() { drag_ = nullptr; }
    Clip* dropTarget() const { return dropTarget_; }
    double mouseX() const { return mouseX_; }
    double mouseY() const { return mouseY_; }
    bool keyIsDown(int code) const { return keysDown_.count(code) > 0; }
    int lastKey() const { return lastKey_; }
    int lastAscii() const { return lastAscii_; }
    void setTextVariable(Clip* field);
    // cacheAsBitmap, opaqueBackground, blendMode and scrollRect of a clip.
    bool displayMember(Clip* c, const std::string& name, Value& out);
    bool setDisplayMember(Clip* c, const std::string& name, const Value& v);
    bool fieldMember(Clip* c, const std::string& name, Value& out);
    bool setFieldMember(Clip* c, const std::string& name, const Value& v);
    void fitField(Clip* c);
    DeviceTextLayout fieldLayout(Clip* c);
    struct FieldLines {
        int32_t scroll = 1, max = 1, bottom = 1;
        double textWidth = 0, textHeight = 0;
        double trailingLeading = 0;  // embedded glyphs: the leading after the last line (pixels)
    };
    FieldLines fieldLines(Clip* c);
    void updateBoundFields();
    // A field bound to a variable takes the variable's value now.
    void syncBoundField(Clip* field);
    // The object holding a bound field's variable (null when it names none), and its name.
    Object* boundVariable(Clip* field, std::string& name, bool* onClip = nullptr);

    Value callScript(Object* fn, const Value& self, Args args, Object* superProto);
    Value callSuperConstructor(Object* super, Args args);
    Value callSuperMethod(Object* super, const std::string& name, Args args);
    // Loading and sending: only a movie beside this one into a level is honoured; the rest warns.
    void getURL(const std::string& url, const std::string& window, Clip* from);
    // The folder of the movie; loads asked for before it is known are made once it is.
    void setMovieFolder(const std::string& folder);
    // Whether a frame of the main timeline has set the background colour.
    bool backgroundSet() const { return backgroundSet_; }
    // What trace prints of a value: undefined as "undefined" whatever the movie's version.
    void trace(const Value& v);
    void uncaught(const Value& thrown);

    // Runs an action list with `target` as its timeline.
    void runActions(std::span<const uint8_t> code, Clip* target);
    // Calls a handler named `name` on the clip's object (onEnterFrame, onPress...), then the
    // clip's own event scripts for `event`.
    void clipEvent(Clip* c, uint32_t event, const char* handler);
    void broadcast(Object* source, const std::string& message, Args args);

    // Sounds (sound_builtins.cpp). What the timelines and scripts started, stopped or changed
    // since the host last asked; a frame keeps kMaxSoundEvents at most.
    std::vector<SoundStart> takeSounds();
    void queueSound(const SoundStart& s);
    // Sound.start: a new voice of `owner`'s attached sound; beyond kMaxVoices the oldest voice
    // makes way.
    void startVoice(Object* owner, Clip* target, double offsetSeconds, int loops);
    // Stops the voices of `target` (null: every voice), of the sound `soundId` only unless 0.
    void stopVoices(Clip* target, uint16_t soundId);
    void stopAllSounds();
    // The levels of a Sound object's target (null: the movie's own, over all its sounds).
    SoundLevels& soundLevels(Clip* target) { return target ? target->soundLevels : masterSound_; }
    // After a target's levels changed: its playing voices are told.
    void soundLevelsChanged(Clip* target);
    double masterVolume() const { return masterSound_.volume; }
    // Milliseconds the newest voice of `owner` has played (of its current loop).
    double voicePosition(Object* owner) const;
    static constexpr size_t kMaxVoices = 32;
    static constexpr size_t kMaxSoundEvents = 256;

    // Interval timers
    int addInterval(Value fn, Value self, std::string method, double ms, std::vector<Value> args);
    void clearInterval(int id);

    // Prototypes
    Object* objectProto = nullptr;
    Object* functionProto = nullptr;
    Object* arrayProto = nullptr;
    Object* stringProto = nullptr;
    Object* numberProto = nullptr;
    Object* booleanProto = nullptr;
    Object* dateProto = nullptr;
    Object* clipProto = nullptr;
    Object* buttonProto = nullptr;
    Object* textFieldProto = nullptr;
    Object* textFormatProto = nullptr;
    Object* errorProto = nullptr;
    Object* soundProto = nullptr;
    Object* colorProto = nullptr;
    Object* matrixProto = nullptr;
    Object* pointProto = nullptr;
    Object* rectangleProto = nullptr;
    Object* colorTransformProto = nullptr;
    Object* transformProto = nullptr;
    Object* bitmapDataProto = nullptr;
    Object* xmlNodeProto = nullptr;
    Object* xmlProto = nullptr;
    Object* keyObject = nullptr;
    Object* asBroadcaster = nullptr;  // its methods are the ones initialize gives
    Object* mouseObject = nullptr;
    Object* stageObject = nullptr;

    // Interpreter state visible to the built-ins
    struct Context;
    Context* ctx = nullptr;
    uint32_t callDepth = 0;
    uint64_t actionsLeft = 0;
    uint64_t clockCheckAt = 0;  // actionsLeft at which the clock is read next
    // Work done inside one action (long texts and arrays, searches among many clips) counts as
    // `actions` more; the cap itself is enforced by the next action.
    void charge(uint64_t actions) { actionsLeft -= std::min(actions, actionsLeft); }
    // Work a built-in is about to do, as `actions`, paid before it is done: when what the frame
    // has left cannot pay for it the script stops there (throws), so no built-in runs past the
    // frame's actions.
    void afford(uint64_t actions);
    // Reads the clock: past the frame's time budget the scripts are stopped for good (throws).
    void checkClock();
    // A script's allocation failed: the scripts are stopped for good, as past the time budget
    // (throws), and the program goes on.
    [[noreturn]] void outOfMemory();

private:
    friend struct Interpreter;
    void installBuiltins();
    // A new frame or event: a fresh count of actions and time.
    void beginBudget();
    Clip* newClip(Clip* parent, uint16_t characterId, int32_t depth);
    // A clip for `depth` of `parent`, counted against the clip limit; placeClip puts it there,
    // replacing what stood at that depth.
    std::unique_ptr<Clip> makeClip(Clip* parent, int32_t depth);
    Clip* placeClip(std::unique_ptr<Clip> c);
    void bindObject(Clip* c);
    void callSetter(Object* setter, Object* o, const Value& v);
    int settersRunning_ = 0;
    void destroyClip(std::unique_ptr<Clip> c);
    void startSprite(Clip* c);
    void setButtonState(Clip* b, uint8_t state);
    void showButtonState(Clip* b);
    void advanceClip(Clip* c);
    void stepClip(Clip* c);
    void queueInitActions(Clip* c, const Frame& f);
    void applyFrameOps(Clip* c, uint32_t index, bool runActions);
    void applyPlace(Clip* c, const PlaceOp& op);
    void queueFrameActions(Clip* c, uint32_t index);
    void runQueue();
    void enterFrames(Clip* c);
    void collectClips(Clip* c, std::vector<Clip*>& out);
    void eventToAll(uint32_t event, Object* source, const char* message);
    void fireLoad(Clip* c);
    void runIntervals();
    void collectGarbage();
    void mark(Object* o);
    void markValue(const Value& v);
    void markClip(Clip* c);
    DisplayObject snapshot(Clip* c, int nesting);
    void fillList(Clip* c, DisplayState& out, int nesting);
    Clip* buttonAt(Clip* c, double x, double y, const Matrix& parent);
    void buttonEvent(Clip* b, uint16_t condition, uint32_t clipEvent, const char* handler);
    void updateDrag();
    bool contains(Clip* c, double x, double y, const Matrix& world, int nesting, bool hitArea);
    void boundsOf(Clip* c, const Matrix& m, Rect& r, bool& any, int nesting);

    std::shared_ptr<const Movie> movie_;
    ScriptHost host_;
    std::unique_ptr<PictureDrawer> drawer_;
    bool drawerAsked_ = false;
    EngineLimits limits_;
    uint8_t version_ = 5;
    std::vector<std::unique_ptr<Object>> heap_;
    std::shared_ptr<std::atomic<uint64_t>> bitmapBytes_ = std::make_shared<std::atomic<uint64_t>>(0);
    size_t heapAfterSweep_ = 0;
    std::unique_ptr<Clip> root_;
    Object* global_ = nullptr;
    size_t clipCount_ = 0;
    uint64_t serial_ = 0;
    uint64_t unnamed_ = 0;  // instances named for their order: instance1, instance2...
    struct Queued {
        Clip* clip;
        Object* clipObj;
        std::span<const uint8_t> code;
        uint32_t event = 0;  // run as the clip's event `event` instead (0: code)
    };
    std::deque<Queued> queue_;  // taken from the front, one at a time: a deque keeps that O(1)
    std::set<uint16_t> initDone_;
    std::map<uint16_t, Object*> clipClasses_;
    // A registered class's instance: its prototype (at once) and its constructor (`construct`).
    void classOfClip(Clip* c);
    void constructClip(Clip* c);
    DisplayState state_;
    bool dirty_ = true;
    std::vector<std::string> warnings_;
    double timeMs_ = 0;
    std::mt19937 rng_{12345};
    uint64_t lastActions_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool stopped_ = false;
    bool stopWarned_ = false;
    std::string stopReason_;  // why the scripts were stopped, when not the time budget
    // Input
    double mouseX_ = 0, mouseY_ = 0;
    bool mouseDown_ = false;
    Clip* hover_ = nullptr;
    Clip* pressed_ = nullptr;
    Clip* drag_ = nullptr;
    Clip* dropTarget_ = nullptr;
    Clip* focus_ = nullptr;
    bool focusMoving_ = false;
    double dragDX_ = 0, dragDY_ = 0;
    std::optional<Rect> dragBox_;
    std::set<int> keysDown_;
    int lastKey_ = 0, lastAscii_ = 0;
    struct Interval {
        int id;
        Value fn, self;
        std::string method;
        double every, next;
        std::vector<Value> args;
    };
    std::vector<Interval> intervals_;
    // Movies loaded into levels 1 and up, each on an engine of its own, drawn above this one.
    struct Level {
        int number = 0;
        std::shared_ptr<const Movie> movie;
        std::unique_ptr<Engine> engine;
        bool started = false;
    };
    std::vector<Level> levels_;
    std::vector<std::pair<std::string, int>> pendingLoads_;  // asked for before the folder was known
    std::string folder_;
    bool backgroundSet_ = false;
    bool isLevel_ = false;
    int loadsThisFrame_ = 0;  // movies read for levels this frame (capped: reading is slow)
    void loadLevel(const std::string& url, int level);
    void runLevels();
    int nextInterval_ = 1;
    // Sounds
    struct Voice {
        uint32_t slot = 0;        // 1..kMaxVoices
        Object* owner = nullptr;  // the Sound object (kept alive while it plays)
        uint16_t soundId = 0;
        uint64_t target = 0;                                        // serial of the Sound object's clip, 0 for none
        double startMs = 0, lengthMs = 0, offsetMs = 0, endMs = 0;  // movie time
        SoundLevels levels;                                         // as the host was last told
    };
    std::vector<Voice> voices_;
    std::vector<SoundStart> soundEvents_;
    SoundLevels masterSound_;
    // Ends the voices whose time is up (their onSoundComplete runs).
    void updateVoices();
};

}  // namespace platform::swf::script
