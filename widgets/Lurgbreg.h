// The class tables of everything a screen definition may name.
//
// A class registers itself when the program starts, but only if the linker
// took its object file, and it takes the file only when something refers to
// it. A definition may name a class that no field of its module refers to (a
// frame animation without a handler, a label made only to render text), so
// every program that reads definitions calls RegisterPanelClasses() first:
// it refers to every such class and so makes them all known by name,
// whatever the link order.
#pragma once

// Makes sure the widget classes, the picture buffers they hold and TFont are
// registered. Cheap and safe to call again, from any thread.
void RegisterPanelClasses();
