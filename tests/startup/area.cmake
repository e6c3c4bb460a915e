# The program itself runs as a child process in these tests, and its windows are
# found and closed through Xlib.
set(AREA_LABELS display)
set(AREA_LIBS X11)
set(AREA_DEPENDS orvantello)
