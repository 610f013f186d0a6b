# The screen areas, each a folder of UI/ with one QML module, in the layers of the application's
# order (earliest first; the areas of one layer separated by "|"): a later area may show pieces of
# an earlier one, never the reverse. The one list: UI/CMakeLists.txt adds these areas and refuses a
# folder it does not name, the screen-link check of Sources/Corvick/CMakeLists.txt walks them, and
# Tests/LayerCheck orders the screens' includes by them. A new area is one word here.
set(CORVICK_SCREEN_LAYERS
  "Kit|Tables"
  "Voice|Learned|Routines|Setup|WorkApps|Today|AllJobs|Chat|Shell"
  "Job|People|Settings|Pages")
string(REPLACE "|" ";" CORVICK_SCREEN_AREAS "${CORVICK_SCREEN_LAYERS}")
