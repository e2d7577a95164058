// The input-latency bench's reference: a bare SDL2 game loop drawn as the game is drawn
// under a virtual X server. A 640 x 480 window, SDL's software renderer writing straight
// into the window system's framebuffer, the whole picture uploaded into a streaming
// texture and presented every frame. Each frame takes the waiting events, turns the
// 32 x 32 square at (304, 224) from one grey to another on every key press, draws,
// presents, then sleeps until the next 60 Hz deadline (deadline += period; a frame late
// by a whole period or more starts afresh). Like the game, it runs frames only while its
// window has the focus, so that only the program being measured draws. The window is put
// at X Y when given. Esc or closing the window ends it.
#include <SDL.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int64_t nanoseconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

enum { kWidth = 640, kHeight = 480, kSquareX = 304, kSquareY = 224, kSquare = 32 };

int main(int argc, char** argv) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Log("input_latency_reference: %s", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("latency reference", argc > 2 ? atoi(argv[1]) : 0,
                                        argc > 2 ? atoi(argv[2]) : 0, kWidth, kHeight, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : NULL;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
                                  : NULL;
  if (!texture) {
    SDL_Log("input_latency_reference: %s", SDL_GetError());
    return 1;
  }
  static uint32_t pixels[kWidth * kHeight];
  const int64_t period = 1000000000 / 60;
  int64_t frameStart = nanoseconds();
  int lit = 0, focused = 0;
  for (;;) {
    SDL_Event e;
    // Without the focus, sleep until an event comes.
    while (focused ? SDL_PollEvent(&e) : SDL_WaitEvent(&e)) {
      if (e.type == SDL_QUIT) return 0;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = 1;
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focused = 0;
      if (e.type == SDL_KEYDOWN && !e.key.repeat) {
        if (e.key.keysym.sym == SDLK_ESCAPE) return 0;
        lit = !lit;
      }
    }
    const uint32_t colour = lit ? 0xFFE0E0E0u : 0xFF404040u;
    for (int y = kSquareY; y < kSquareY + kSquare; ++y)
      for (int x = kSquareX; x < kSquareX + kSquare; ++x) pixels[y * kWidth + x] = colour;
    SDL_UpdateTexture(texture, NULL, pixels, kWidth * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);

    const int64_t now = nanoseconds();
    const int64_t next = frameStart + period;
    if (now >= next + period) {
      frameStart = now;
      continue;
    }
    frameStart = next;
    if (now < next) {
      const struct timespec until = {(time_t)(next / 1000000000), (long)(next % 1000000000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
      }
    }
  }
}
