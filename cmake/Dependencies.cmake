# Every library comes through pkg-config as an imported target; its include folders
# are system folders, so its own warnings stay out of our build.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(ORVANTELLO_PKG_MODULES
  gtkmm=gtkmm-2.4
  glibmm=glibmm-2.4
  giomm=giomm-2.4
  gmodule=gmodule-2.0
  gdkpixbuf=gdk-pixbuf-2.0
  gexiv2=gexiv2
  libexif=libexif
  libraw=libraw_r
  gphoto2=libgphoto2
  gphoto2port=libgphoto2_port
  gudev=gudev-1.0
  gstreamer=gstreamer-1.0
  gstapp=gstreamer-app-1.0
  gstvideo=gstreamer-video-1.0
  gstpbutils=gstreamer-pbutils-1.0
  jsonglib=json-glib-1.0
  sqlite3=sqlite3)

add_library(orvantello_deps INTERFACE)
add_library(orvantello::deps ALIAS orvantello_deps)
foreach(entry ${ORVANTELLO_PKG_MODULES})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 var)
  list(GET parts 1 module)
  pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${module})
  target_link_libraries(orvantello_deps INTERFACE PkgConfig::${var})
endforeach()
target_link_libraries(orvantello_deps INTERFACE Threads::Threads m)
