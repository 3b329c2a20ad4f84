// The pointer and keys: buttons, mouse and key events, listeners and dragging.

#include "platform/swf/script/engine.h"
#include "platform/swf/script/internal.h"

#include <algorithm>
#include <cmath>

namespace platform::swf::script {

// -- pointer and keys

Clip* Engine::buttonAt(Clip* c, double x, double y, const Matrix& world) {
    // An invisible clip hides its whole subtree from the pointer, so nothing inside it can be hit.
    if (!c->visible) return nullptr;
    // Children are walked from the highest depth down, so the topmost clip under the point wins.
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
        Clip* ch = it->second.get();
        // Masks and masked clips are never returned as targets, and nothing inside them is
        // searched.
        if (ch->isClipper || ch->maskedClip) continue;
        // world gathers every ancestor's matrix, so contains is given the child's full stage
        // transform.
        Matrix m = world * ch->matrix;
        if (ch->kind == Clip::Sprite) {
            // A deeper hit inside the sprite is returned before the sprite itself is considered.
            if (Clip* inner = buttonAt(ch, x, y, m)) return inner;
            bool handles = false;
            // A sprite only counts as a button when it has one of these five handlers as an object
            // member, or a clip action for one of the matching events.
            if (ch->obj)
                for (const char* h : {"onPress", "onRelease", "onRollOver", "onRollOut", "onReleaseOutside"}) {
                    Value fn = getMember(ch->obj, h, Value(ch->obj));
                    if (fn.type == Value::Obj) {
                        handles = true;
                        break;
                    }
                }
            if (!handles && ch->clipActions)
                for (auto& ca : *ch->clipActions)
                    if (ca.events & (ev::Press | ev::Release | ev::RollOver | ev::RollOut | ev::ReleaseOutside))
                        handles = true;
            // Sprites are tested with false as the last contains argument and buttons with true.
            if (handles && contains(ch, x, y, m, 0, false)) return ch;
        } else if (ch->kind == Clip::Button) {
            if (contains(ch, x, y, m, 0, true)) return ch;
        }
    }
    return nullptr;
}

// For a Button, every action record whose conditions share a bit with condition runs in the parent
// timeline, and then the named handler is called on the button's object; any other kind goes to
// clipEvent.
void Engine::buttonEvent(Clip* b, uint16_t condition, uint32_t clipEv, const char* handler) {
    if (!b) return;
    // keep lets each step check that the button is still attached (keep->clip) and still has a
    // parent; a script that removes it stops the remaining records and the handler.
    Object* keep = b->obj;
    if (b->kind == Clip::Button) {
        if (const Button* def = movie_->button(b->characterId))
            for (auto& a : def->actions)
                if (a.conditions & condition) {
                    if (!keep || !keep->clip || !b->parent) break;
                    runActions(a.actions, b->parent);
                }
        if (keep && keep->clip && handler) {
            Value fn = getMember(keep, handler, Value(keep));
            if (fn.type == Value::Obj) {
                // A throw or abort from the handler is reported rather than passed up, so the
                // pointer dispatch goes on.
                try {
                    call(fn, Value(keep), {});
                } catch (ScriptThrow& t) {
                    uncaught(t.value);
                } catch (ScriptAbort& a) {
                    warn(a.why);
                }
            }
        }
    } else {
        clipEvent(b, clipEv, handler);
    }
}

void Engine::pointerMove(double x, double y) {
    beginBudget();
    mouseX_ = x;
    mouseY_ = y;
    // The clip under the pointer is found again from the root, with an identity matrix, on every
    // move.
    Clip* now = buttonAt(root_.get(), x, y, Matrix{});
    if (now != hover_) {
        Clip* old = hover_;
        // hover_ changes before any handler runs, so scripts run for the old clip already see the
        // new target.
        hover_ = now;
        if (old) {
            if (mouseDown_ && old == pressed_) {
                setButtonState(old, 2);  // dragged out: shows over
                buttonEvent(old, 0x10, ev::DragOut, "onDragOut");
            } else {
                setButtonState(old, 1);
                buttonEvent(old, 0x02, ev::RollOut, "onRollOut");
            }
        }
        // hover_ is checked again because the old clip's handlers have already run script.
        if (now && hover_ == now) {
            // While the pointer is held, only the pressed clip gets drag-over; other clips entered
            // during the hold get no event and keep their state.
            if (mouseDown_ && now == pressed_) {
                setButtonState(now, 4);
                buttonEvent(now, 0x20, ev::DragOver, "onDragOver");
            } else if (!mouseDown_) {
                setButtonState(now, 2);
                buttonEvent(now, 0x01, ev::RollOver, "onRollOver");
            }
        }
        changed();
    }
    // The move goes to all clips and listeners even when the hovered clip did not change; then a
    // drag follows the pointer and queued events run.
    eventToAll(ev::MouseMove, mouseObject, "onMouseMove");
    updateDrag();
    runQueue();
}

// A pointer or key event goes to every clip with clip actions and to the listeners of `source`
// (Mouse or Key). The clips are gathered first: a handler may remove clips or make new ones.
void Engine::eventToAll(uint32_t event, Object* source, const char* message) {
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    // Objects are kept rather than clips, so a clip removed by an earlier handler shows up as a
    // null o->clip and is skipped.
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->clipActions && c->obj) objs.push_back(c->obj);
    for (Object* o : objs)
        if (o->clip) clipEvent(o->clip, event, nullptr);
    if (source) broadcast(source, message, {});
}

void Engine::pointerDown() {
    beginBudget();
    mouseDown_ = true;
    // The press goes to whatever was under the pointer at the last move, which may be nothing.
    pressed_ = hover_;
    if (pressed_) {
        // The pressed look and changed() come before the handler, so the script sees the button
        // already down.
        setButtonState(pressed_, 4);
        changed();
        buttonEvent(pressed_, 0x04, ev::Press, "onPress");
    }
    eventToAll(ev::MouseDown, mouseObject, "onMouseDown");
    runQueue();
}

void Engine::pointerUp() {
    beginBudget();
    mouseDown_ = false;
    Clip* p = pressed_;
    // pressed_ is cleared before any handler runs, so a script sees no pressed clip.
    pressed_ = nullptr;
    if (p) {
        // A release counts as inside only if the pointer is still over the same clip; otherwise it
        // is a release outside.
        if (p == hover_) {
            setButtonState(p, 2);
            buttonEvent(p, 0x08, ev::Release, "onRelease");
        } else {
            setButtonState(p, 1);
            buttonEvent(p, 0x40, ev::ReleaseOutside, "onReleaseOutside");
        }
        changed();
    }
    eventToAll(ev::MouseUp, mouseObject, "onMouseUp");
    runQueue();
}

void Engine::keyDown(int code, int ascii) {
    beginBudget();
    // The key state is recorded before any script runs, so Key queries from handlers already see
    // this key.
    keysDown_.insert(code);
    lastKey_ = code;
    lastAscii_ = ascii;
    // Buttons listening for this key (their key codes: 1-19 special keys, else the character).
    int special = 0;
    switch (code) {
    case 37: special = 1; break;
    case 39: special = 2; break;
    case 36: special = 3; break;
    case 35: special = 4; break;
    case 45: special = 5; break;
    case 46: special = 6; break;
    case 8: special = 8; break;
    case 13: special = 13; break;
    case 38: special = 14; break;
    case 40: special = 15; break;
    case 33: special = 16; break;
    case 34: special = 17; break;
    case 9: special = 18; break;
    case 27: special = 19; break;
    default: break;
    }
    // want is the special code when one matched, else the character; for example code 13 gives
    // want 13, and an unmatched code with ascii 97 gives 97. With want 0, no button key record is
    // tried.
    int want = special ? special : ascii;
    std::vector<Clip*> all;
    collectClips(root_.get(), all);
    std::vector<Object*> objs;
    for (Clip* c : all)
        if (c->obj) objs.push_back(c->obj);
    for (Object* o : objs) {
        Clip* c = o->clip;
        if (!c) continue;
        if (c->kind == Clip::Button && want) {
            // A button record's key code sits in bits 9 to 15 of its conditions, so want 13
            // matches a record with 13 << 9 (0x1A00) in those bits.
            if (const Button* def = movie_->button(c->characterId))
                for (auto& a : def->actions)
                    if (((a.conditions >> 9) & 0x7F) == want && c->parent) runActions(a.actions, c->parent);
        }
        if (c->clipActions) {
            for (auto& ca : *c->clipActions) {
                // Once a clip action removes this clip, its remaining actions are skipped.
                if (!o->clip) break;
                // KeyDown actions run for any key; KeyPress actions run only when their key equals
                // want.
                if ((ca.events & ev::KeyDown) || ((ca.events & ev::KeyPress) && ca.key == want))
                    runActions(ca.actions, c);
            }
        }
    }
    // Listeners of Key are told after all clips, with no arguments.
    if (keyObject) broadcast(keyObject, "onKeyDown", {});
    runQueue();
}

void Engine::keyUp(int code, int ascii) {
    beginBudget();
    // Releasing a key that was never recorded as down changes nothing in keysDown_.
    keysDown_.erase(code);
    lastKey_ = code;
    lastAscii_ = ascii;
    eventToAll(ev::KeyUp, keyObject, "onKeyUp");
    runQueue();
}

void Engine::broadcast(Object* source, const std::string& message, Args args) {
    if (stopped_) return;
    // Listeners are read from the source's _listeners member; if that is not an object, nobody is
    // told.
    Value listeners = getMember(source, "_listeners", Value(source));
    if (listeners.type != Value::Obj) return;
    // The list is copied, so listeners that add or remove themselves during the call do not
    // disturb the loop.
    std::vector<Value> copy = listeners.o->elems;
    for (auto& l : copy) {
        try {
            callMethod(l, message, args);
        } catch (ScriptThrow& t) {
            uncaught(t.value);
        } catch (ScriptAbort& a) {
            // Inside a running script (ctx set), an abort goes up to that script; at the top level
            // it is reported and the remaining listeners are still called.
            if (ctx) throw;
            warn(a.why + "; the script was stopped");
        }
    }
}

void Engine::setFocus(Clip* c) {
    Clip* old = focus_;
    // No clip, or a clip without an object, is passed to the handlers as null.
    auto asValue = [](Clip* x) { return x && x->obj ? Value(x->obj) : Value::null(); };
    auto tell = [&](Clip* x, const char* handler, const std::vector<Value>& args) {
        if (!x || !x->obj || stopped_) return;
        try {
            callMethod(Value(x->obj), handler, args);
        } catch (ScriptThrow& t) {
            warn("uncaught exception: " + toString(*this, t.value));
        } catch (ScriptAbort& a) {
            if (ctx) throw;
            warn(a.why + "; the script was stopped");
        }
    };
    if (c != old) {
        focus_ = c;
        changed();
        // The selection is only there once every party has heard of the move.
        const bool outer = !focusMoving_;
        // While focusMoving_ is set, selectionField gives null; outer keeps a nested setFocus,
        // called from a handler, from clearing the flag early.
        focusMoving_ = true;
        tell(old, "onKillFocus", {asValue(c)});
        tell(c, "onSetFocus", {asValue(old)});
        if (selectionObject) broadcast(selectionObject, "onSetFocus", std::vector<Value>{asValue(old), asValue(c)});
        if (outer) focusMoving_ = false;
    }
    // Focusing a text field selects all of its text, even when the field already had the focus:
    // the anchor goes to 0 and the caret to the length, capped at INT32_MAX.
    if (focus_ && focus_ == c && c->kind == Clip::EditText) {
        c->selAnchor = 0;
        c->selCaret = int32_t(std::min<size_t>(c->text.size(), INT32_MAX));
    }
    // Buttons and clips are rolled over by the focus as by the pointer, after the script.
    if (old && old->obj && old->kind != Clip::EditText) queue_.push_back({old, old->obj, {}, ev::RollOut});
    if (c && c->obj && c->kind != Clip::EditText) queue_.push_back({c, c->obj, {}, ev::RollOver});
}

Clip* Engine::selectionField() const {
    return focus_ && !focusMoving_ && focus_->kind == Clip::EditText ? focus_ : nullptr;
}

void Engine::startDrag(Clip* c, bool lockCenter, std::optional<Rect> box) {
    drag_ = c;
    dragBox_ = box;
    Matrix parent = c->parent ? worldMatrix(c->parent) : Matrix{};
    // The pointer is mapped into the parent's space with the inverse of the parent's world matrix,
    // the space where the clip's tx and ty live.
    Matrix inv = inverse(parent);
    double lx = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx, ly = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty;
    // With lockCenter, the clip's origin snaps to the pointer; otherwise the offset is kept, so
    // with tx 400 and the pointer at local 300 the offset is 100, and moving the pointer to 350
    // puts the clip at 450.
    if (lockCenter) {
        dragDX_ = 0;
        dragDY_ = 0;
    } else {
        dragDX_ = c->matrix.tx - lx;
        dragDY_ = c->matrix.ty - ly;
    }
    // The clip is moved at once rather than waiting for the next pointer move.
    updateDrag();
}

void Engine::updateDrag() {
    if (!drag_) return;
    Clip* c = drag_;
    Matrix parent = c->parent ? worldMatrix(c->parent) : Matrix{};
    Matrix inv = inverse(parent);
    double lx = inv.sx * mouseX_ + inv.r1 * mouseY_ + inv.tx + dragDX_,
           ly = inv.r0 * mouseX_ + inv.sy * mouseY_ + inv.ty + dragDY_;
    // The box is in the parent's space, and min and max let corners given in either order still
    // bound the position.
    if (dragBox_) {
        lx = std::clamp(lx, double(std::min(dragBox_->xMin, dragBox_->xMax)),
                        double(std::max(dragBox_->xMin, dragBox_->xMax)));
        ly = std::clamp(ly, double(std::min(dragBox_->yMin, dragBox_->yMax)),
                        double(std::max(dragBox_->yMin, dragBox_->yMax)));
    }
    c->matrix.tx = lx;
    c->matrix.ty = ly;
    c->scriptMoved = true;
    changed();
}

}  // namespace platform::swf::script
