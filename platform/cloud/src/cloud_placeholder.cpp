// The cloud layer's sources live beside this file.
