# The frame copy is tested on its own as well as through the built program.
set(AREA_LIBS orvantello-thumbnailer-frame)
