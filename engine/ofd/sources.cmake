# Sources of engine/ofd
