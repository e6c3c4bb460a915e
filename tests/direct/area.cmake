# The direct window and its dialogs need the virtual display.
set(AREA_LABELS display)
