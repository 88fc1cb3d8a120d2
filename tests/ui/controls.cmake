# The custom-drawn controls: picture buttons and frames, labels, the list box, fonts, pictures,
# dialog units, and the window scaling.
bwr_add_qttest(ui_controls_drawn SOURCES controls/ControlsDrawnTest.cpp LIBS bwr_controls TIMEOUT 60)
bwr_add_qttest(ui_controls_scaling SOURCES controls/ScalingTest.cpp LIBS bwr_controls TIMEOUT 60)
