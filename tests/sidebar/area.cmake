set(AREA_LABELS display)
