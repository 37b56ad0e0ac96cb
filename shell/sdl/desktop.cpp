// Desktop device layer (SDL2, libxmp).
