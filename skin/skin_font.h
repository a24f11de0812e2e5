// Fonts described the way skin files describe them (height, width, weight, face).
#pragma once

#include <QFont>
#include <QString>

namespace kestrel {

// height: pixel height (its absolute value; 0 keeps the default); width: average character width in
// pixels, reached through the font's stretch (0 keeps the natural width); weight: 100..900 as is
// (0 keeps the default). "fixsys" and "System" are substituted by a fixed-pitch face.
QFont MakeSkinFont(const QString& face, int height, int width, int weight);

}  // namespace kestrel
