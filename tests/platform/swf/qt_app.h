#pragma once
// A QGuiApplication for tests that decode images or run timers (offscreen).
void ensureQtApp();
