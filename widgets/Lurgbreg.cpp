/*
 * Calls StaticClass for the component classes a screen definition may name, so that their tables
 * exist before a definition is read.
 */
#include "widgets/Lurgbreg.h"

#include "graphics/Lurgbbits.h"
#include "graphics/Lurgbdib.h"
#include "platform/Tfont.h"
#include "widgets/Lurgbanime.h"
#include "widgets/Lurgbbtn.h"
#include "widgets/Lurgbnum.h"
#include "widgets/Lurgbpanel.h"
#include "widgets/Lurgbparts.h"
#include "widgets/Lurgbtext.h"

void RegisterPanelClasses() {
  // Each class table is made once, on its first use, and registered then.
  TComponent::StaticClass();
  // The returned tables are ignored, since the calls matter for their side effect. A new class
  // that definitions may name needs a line here too.
  TDataModule::StaticClass();
  TFont::StaticClass();
  TLuRGBBits::StaticClass();
  TLuAlpha::StaticClass();
  TLuRGBDib::StaticClass();
  TLuAlphaDib::StaticClass();
  TLuRGBPanel::StaticClass();
  TLuRGBBtn::StaticClass();
  TLuRGBNum::StaticClass();
  TLuRGBText::StaticClass();
  TLuRGBParts::StaticClass();
  TLuRGBAnime::StaticClass();
  TLuRGBSimple::StaticClass();
  TLuRGBSBtn::StaticClass();
  TLuRGBProgram::StaticClass();
  TLuRGBPBtn::StaticClass();
}
