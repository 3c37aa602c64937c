/*
 * Holds the command line help as one block of Spanish text, built on the first call and handed out
 * by reference from then on. Nothing here reads or checks an option: the text only describes them,
 * so a change to an option's name, argument or default elsewhere has to be repeated here by hand.
 * Entries that run without a window say "sin ventana", and several that belong to the windowed
 * game are marked "(app)".
 */
#include "app/Options.h"

namespace sorvanne {

// The reference points to a static object that lives until the program exits, so a caller may keep
// it without copying. The text is const and the same for every caller. Initialisation of a local
// static is thread-safe in C++, so two first calls at once still build it a single time.
const std::string& helpText() {
    // The adjacent literals are joined into one string with nothing between them, so each line has
    // to carry its own \n; leaving one out would run two options together. The columns are aligned
    // by hand with spaces, and an entry that needs a second line, such as --race-test, starts it
    // with spaces to stay under the description. Defaults such as 2500 ms or 1920x1080 are plain
    // characters and follow no constant. The heat of 5 given for --heli-test matches the fallback
    // in runHeliTest, which a --heat value replaces.
    static const std::string text =
        "Sorvanne — motor nativo Linux para los datos de ZDR Talverin (PS2) convertidos desde tu ISO.\n"
        "  --data <carpeta>     carpeta map-data/<ID> (o su carpeta padre). También SORVANNE_DATA.\n"
        "  --disc <ID>          disco a usar si hay varios (p. ej. SLES-57912)\n"
        "  --grade <n>          (desarrollo) fuerza del tono PS2; en el juego va siempre a 1. También SORVANNE_GRADE.\n"
        "  --cam x,y,z,r,i      cámara inicial (metros; rumbo e inclinación en grados)\n"
        "  --drive              empezar conduciendo el BMW M3 GTR\n"
        "  --carcam ox,oy,oz,tx,ty,tz  cámara fija respecto al coche (X adelante, Y izquierda, Z arriba)\n"
        "  --car-preset <NOMBRE>  coche del juego (presets.json): M3GTRCAREERSTART (por defecto), DRAVIKMUSTANG, BL2…BL15, ninguno\n"
        "  --scale <f>          fija la escala de resolución (desactiva la dinámica)\n"
        "  --no-ui              sin la interfaz del juego (arranca en cámara libre, HUD mínimo propio)\n"
        "  --ui-test <pantalla> sin ventana (con --screenshot): Splash, MainMenu, Career, Pause, HUD, Dialog o un paquete .plm\n"
        "  --ui-time <ms>       tiempo de animación de la interfaz antes de la captura (2500) · --ui-hud-demo datos de persecución\n"
        "  --ui-test HUD-chase|HUD-cooldown|HUD-busted|HUD-evaded|Race-<tipo>|Results|Zuredurov|CarWon  estados del HUD original\n"
        "  --debug-hud          HUD propio de depuración de la persecución (no es la interfaz del juego)\n"
        "  --quit-after <s>     salir tras s segundos (pruebas)\n"
        "  --screenshot <png>   sin ventana: carga, dibuja --frames fotogramas, guarda PNG y sale\n"
        "  --size AxB           tamaño del modo sin ventana (1920x1080)\n"
        "  --bench              sin ventana: vuelo a 250 km/h durante --seconds y mide tiempos\n"
        "  --audit              carga todas las casillas y comprueba geometría y texturas\n"
        "  --physics-test [COCHE]  prueba de la física del juego en un plano: 0–100, punta, frenada, curva, NOS\n"
        "  --traffic-test N     sin ventana: N s de tráfico y policía con un coche de prueba; captura (--screenshot) y estadísticas\n"
        "  --traffic-max N      máximo de coches de tráfico (20) · --heat H calor inicial · --no-traffic · --no-police\n"
        "  --crash-test [ESC]   sin ventana: choques del juego (frontal, lateral, PIT, rompibles, derrumbe; all = todos) → capturas y JSON\n"
        "  --heli-test N        sin ventana: persecución de calor 5 con helicóptero durante N s · --no-crash · --no-heli\n"
        "  --race-test ID       sin ventana: corre la prueba ID (EventID «15.1.1» o colección) · --autodrive piloto automático\n"
        "                       · --seconds N · --opponents N · --screenshot base.png (capturas -start/-mid/-finish + JSON)\n"
        "  --career-test        sin ventana: progresión simulada de la Lista Negra (15 → 1) · --save ruta.json\n"
        "  --race ID            (app) empieza directamente la carrera rápida ID · --career  (app) entra en la carrera profesional\n"
        "  --players N          (app) pantalla partida: con --race, N jugadores (2…4) · --displays all|1|2  pantallas a usar\n"
        "  --split-test N       sin ventana: N jugadores con piloto automático (--race ID, --seconds S, --displays D, --screenshot base.png)\n"
        "  --quickrace-test     sin ventana: recorre las pantallas de la carrera rápida (--split N) y saca capturas\n"
        "  --sound-off · --volume V   sonido del juego apagado · volumen general 0…1\n"
        "  --no-movies · --skip-intro · --movie NOMBRE   sin películas · sin las del arranque · (app) reproduce NOMBRE al empezar\n"
        "  --iso <ruta> · --lang <idioma>  ISO de donde leer las películas · idioma de las películas y subtítulos\n"
        "  --movie-test NOMBRE|all [--seconds N]  sin ventana: película con reloj simulado → .build/movie-test/ (capturas, WAV, sincronía)\n"
        "  --music-off · --music-volume V   música apagada · volumen de la música 0…1\n"
        "  --music-test [--seconds N]  sin ventana: zona libre → persecución → evasión con la música interactiva → .build/music-test/\n"
        "  --project N · --busted   (--music-test) proyecto de persecución N (desde 1) · guion con arresto\n"
        "  --music-live [S]     la música de la zona libre por la salida real durante S s (5)\n"
        "  --sound-test [COCHE] sin ventana: recorrido con guion → .build/sound-test/<COCHE>.wav · --sound-dump bancos · --sound-live S salida real\n"
        "  --radio-test         sin ventana: comprueba los clips de la radio y escribe un WAV por evento → .build/radio-test/\n"
        "  --radio-out auto|mac|off · --radio-log   salida de la radio de la policía (mac: el equipo) · registro de lo que dice\n"
        "  --fx-test burnout|street|pursuit|stats  sin ventana: efectos (humo, nitro, destellos, barra de policía) con capturas y GPU con/sin · SORVANNE_FX=0|hide\n";
    // The last literal also ends in \n, so a caller that prints the text needs no line break of
    // its own.
    return text;
}

}  // namespace sorvanne
